// Framebuffer pictures. Depends on: OpenGL.
#include "tests/window/frame_image.h"

#include <GL/gl.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdio>

namespace {

// Filled on the first call to crc32 and reused after that; crcTableMade records that the table is
// filled.
uint32_t crcTable[256];
bool crcTableMade = false;

// Table-driven CRC-32, the checksum each PNG chunk carries; the value is inverted on entry and on
// exit, so a result passed back as crc continues over more data.
uint32_t crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    if (!crcTableMade) {
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++) {
                // Each entry is one byte value run through eight shift-and-xor steps, one per bit.
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            crcTable[n] = c;
        }
        crcTableMade = true;
    }
    crc = ~crc;
    for (size_t i = 0; i < size; i++) {
        // Each byte updates the running value with one table lookup instead of eight bit steps.
        crc = crcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return ~crc;
}

// PNG stores integers most significant byte first: 800 (0x320) becomes the bytes 00 00 03 20.
void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<uint8_t>(value >> shift));
    }
}

// A chunk is the data length, four type bytes, the data, and a CRC over the type and data but not
// the length; start marks where the CRC begins.
void putChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
    putBigEndian(png, static_cast<uint32_t>(data.size()));
    size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    putBigEndian(png, crc32(png.data() + start, png.size() - start));
}

}  // namespace

FrameImage captureFrame(int width, int height, unsigned int buffer) {
    FrameImage image;
    image.width = width;
    image.height = height;
    // Three bytes per pixel, matching GL_RGB with GL_UNSIGNED_BYTE; 800 x 600 gives 1440000 bytes.
    std::vector<uint8_t> bottomUp(static_cast<size_t>(width) * height * 3);
    // Alignment 1 makes GL write rows back to back; with the default of 4, a row 3 pixels wide (9
    // bytes) would take 12 bytes and no longer fit the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(buffer);
    // GL returns the bottom row first.
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottomUp.data());
    image.rgb.resize(bottomUp.size());
    size_t rowBytes = static_cast<size_t>(width) * 3;
    // Rows are copied in reverse so rgb holds the top row first; with height 600, GL row 599
    // becomes row 0.
    for (int y = 0; y < height; y++) {
        std::copy_n(bottomUp.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * rowBytes),
                    rowBytes, image.rgb.begin() + static_cast<std::ptrdiff_t>(y * rowBytes));
    }
    return image;
}

bool writePng(const std::string& path, const FrameImage& image) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, static_cast<uint32_t>(image.width));
    putBigEndian(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
    putChunk(png, "IHDR", header);

    // zlib stream of stored (uncompressed) deflate blocks, one filter byte per row.
    std::vector<uint8_t> raw;
    size_t rowBytes = static_cast<size_t>(image.width) * 3;
    for (int y = 0; y < image.height; y++) {
        // Filter byte 0 at the start of each row means its bytes are stored unchanged.
        raw.push_back(0);
        raw.insert(raw.end(), image.rgb.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                   image.rgb.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    size_t offset = 0;
    // A do-while, so an image with no rows still gets one final empty block.
    do {
        // A stored block holds at most 65535 bytes because its length has 16 bits; 800 x 600 gives
        // 600 rows of 2401 bytes, 1440600 in all: 21 full blocks and a last one of 64365.
        size_t blockSize = std::min<size_t>(65535, raw.size() - offset);
        bool last = offset + blockSize == raw.size();
        // The first header byte is 1 only on the last block; its other bits give block type 0,
        // stored.
        zlib.push_back(last ? 1 : 0);
        // The length as two little-endian bytes, followed by its ones' complement, as stored
        // deflate blocks require.
        zlib.push_back(static_cast<uint8_t>(blockSize));
        zlib.push_back(static_cast<uint8_t>(blockSize >> 8));
        zlib.push_back(static_cast<uint8_t>(~blockSize));
        zlib.push_back(static_cast<uint8_t>(~blockSize >> 8));
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
                    raw.begin() + static_cast<std::ptrdiff_t>(offset + blockSize));
        offset += blockSize;
    } while (offset < raw.size());
    // Adler-32 of the uncompressed bytes, the checksum zlib puts big-endian after the deflate
    // data.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    putBigEndian(zlib, (b << 16) | a);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});

    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    // fclose runs even after a short write, and a failure while closing also makes the result
    // false.
    return std::fclose(file) == 0 && written;
}

bool readPpm(const std::string& bytes, FrameImage& image) {
    // Header: "P6", width, height, maximum value, each after white space or comments, then one
    // white-space byte before the samples.
    size_t at = 2;
    // Filled in order: width, height, maximum value.
    int fields[3] = {0, 0, 0};
    if (bytes.compare(0, 2, "P6") != 0) return false;
    for (int& field : fields) {
        // Skips white space and comments; a '#' jumps to the end of its line, and a comment with
        // no line end fails the read.
        while (at < bytes.size() &&
               (std::isspace(static_cast<unsigned char>(bytes[at])) || bytes[at] == '#')) {
            if (bytes[at] == '#') {
                at = bytes.find('\n', at);
                if (at == std::string::npos) return false;
            }
            at++;
        }
        // Each field must start with a digit, so signs and missing fields fail.
        if (at >= bytes.size() || !std::isdigit(static_cast<unsigned char>(bytes[at]))) {
            return false;
        }
        // Digits stop being added once the value reaches 100000, so the int cannot overflow.
        while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at])) &&
               field < 100000) {
            field = field * 10 + (bytes[at++] - '0');
        }
    }
    // Only a maximum of 255, one byte per sample, is accepted; a zero size, or a header with
    // nothing after it, fails.
    if (fields[2] != 255 || fields[0] <= 0 || fields[1] <= 0 || at >= bytes.size()) return false;
    // Skips the single white-space byte that ends the header; the samples start right after it,
    // even where they look like white space.
    at++;
    // For "P6 2 1 255\n" the samples take 2 * 1 * 3 = 6 bytes.
    size_t size = static_cast<size_t>(fields[0]) * static_cast<size_t>(fields[1]) * 3;
    // at is at most bytes.size() here, so the subtraction cannot wrap; bytes after the samples are
    // ignored.
    if (bytes.size() - at < size) return false;
    // image changes only after the header and the data length have been checked.
    image.width = fields[0];
    image.height = fields[1];
    image.rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    return true;
}

InkExtent inkExtent(const FrameImage& image, int threshold) {
    InkExtent extent;
    // left and top start at the far edge, and right and bottom at -1, so an image without ink
    // gives pixels 0 with right below left.
    extent.left = image.width;
    extent.top = image.height;
    for (int y = 0; y < image.height; y++) {
        for (int x = 0; x < image.width; x++) {
            // Rows are width * 3 bytes long, top row first.
            const uint8_t* pixel = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
            // Strictly greater: a channel equal to the threshold is not ink.
            if (pixel[0] > threshold || pixel[1] > threshold || pixel[2] > threshold) {
                extent.pixels++;
                extent.left = std::min(extent.left, x);
                extent.right = std::max(extent.right, x);
                extent.top = std::min(extent.top, y);
                extent.bottom = std::max(extent.bottom, y);
            }
        }
    }
    return extent;
}
