// The 44-byte header of a canonical WAV file holding 16-bit stereo PCM, and the little-endian
// byte order its data needs. Header-only: every tools/*.cpp is a program of its own.
// Provides: wavHeaderBytes, wavMaxDataBytes, makeWavHeader, pcm16ToLittleEndian. Depends on:
// nothing.
#pragma once
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr size_t wavHeaderBytes = 44;
// The RIFF size field (data + 36) is 32 bits wide.
constexpr uint64_t wavMaxDataBytes = 0xFFFFFFFFull - 36;

inline void putLittleEndian(uint8_t* destination, uint32_t value, int byteCount) {
    for (int i = 0; i < byteCount; i++) destination[i] = uint8_t(value >> (8 * i));
}

// Header for dataBytes bytes of interleaved 16-bit stereo frames at frameRate frames per second.
inline void makeWavHeader(uint8_t header[wavHeaderBytes], uint32_t frameRate, uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    putLittleEndian(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLittleEndian(header + 16, 16, 4);  // fmt chunk size
    putLittleEndian(header + 20, 1, 2);   // PCM
    putLittleEndian(header + 22, 2, 2);   // channels
    putLittleEndian(header + 24, frameRate, 4);
    putLittleEndian(header + 28, frameRate * 4, 4);  // bytes per second
    putLittleEndian(header + 32, 4, 2);              // bytes per frame
    putLittleEndian(header + 34, 16, 2);             // bits per sample
    std::memcpy(header + 36, "data", 4);
    putLittleEndian(header + 40, dataBytes, 4);
}

// In place; nothing to do on a little-endian machine.
inline void pcm16ToLittleEndian(int16_t* samples, size_t count) {
    if constexpr (std::endian::native == std::endian::little) return;
    for (size_t i = 0; i < count; i++) {
        uint16_t value = uint16_t(samples[i]);
        uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
        std::memcpy(&samples[i], bytes, 2);
    }
}
