// PNG files of 8-bit RGB pictures, deflated with zlib. Header-only: every tools/*.cpp is a
// program of its own.
// Provides: writePngFile. Depends on: zlib.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace png {

inline void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

inline void putChunk(std::vector<uint8_t>& file, const char* type, const uint8_t* data,
                     size_t size) {
    putBigEndian(file, uint32_t(size));
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data, data + size);
    uLong crc = crc32(0L, file.data() + start, uInt(file.size() - start));
    putBigEndian(file, uint32_t(crc));
}

}  // namespace png

// rgb: width * height * 3 bytes, top row first. False when the picture cannot be compressed
// or the file cannot be written completely.
inline bool writePngFile(const char* path, const uint8_t* rgb, int width, int height) {
    size_t rowBytes = size_t(width) * 3;
    std::vector<uint8_t> raw((rowBytes + 1) * size_t(height));
    // Every row Paeth-filtered: the plasma's gradients then deflate to half the size.
    for (int y = 0; y < height; y++) {
        const uint8_t* row = rgb + rowBytes * size_t(y);
        const uint8_t* above = y > 0 ? row - rowBytes : nullptr;
        uint8_t* out = &raw[(rowBytes + 1) * size_t(y)];
        out[0] = 4;
        for (size_t i = 0; i < rowBytes; i++) {
            int a = i >= 3 ? row[i - 3] : 0, b = above ? above[i] : 0;
            int c = above && i >= 3 ? above[i - 3] : 0;
            int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            int predicted = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
            out[1 + i] = uint8_t(row[i] - predicted);
        }
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), uLong(raw.size()), 9) != Z_OK) {
        return false;
    }

    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> file(signature, signature + 8);
    std::vector<uint8_t> header;
    png::putBigEndian(header, uint32_t(width));
    png::putBigEndian(header, uint32_t(height));
    const uint8_t format[5] = {8, 2, 0, 0,
                               0};  // 8 bits, RGB, deflate, adaptive filters, no interlace
    header.insert(header.end(), format, format + 5);
    png::putChunk(file, "IHDR", header.data(), header.size());
    png::putChunk(file, "IDAT", packed.data(), packedSize);
    png::putChunk(file, "IEND", nullptr, 0);

    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    return std::fclose(out) == 0 && written;
}
