/*
 * Converts integers and doubles to and from little-endian byte order, one byte at a time. A value
 * therefore has the same byte layout whatever the host's byte order or alignment. For example,
 * bytes 01 02 load as 0x0201.
 */
#pragma once
// Little-endian loads and stores, byte by byte, so table files read and
// write the same on every host.

#include <bit>
#include <cstdint>

namespace pellmar {

inline uint16_t LoadU16(const uint8_t* p) {
    // The bytes are promoted to int before the shift, so p[1] << 8 cannot overflow.
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t LoadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline uint64_t LoadU64(const uint8_t* p) {
    return static_cast<uint64_t>(LoadU32(p)) | (static_cast<uint64_t>(LoadU32(p + 4)) << 32);
}

inline double LoadDouble(const uint8_t* p) {
    // bit_cast reuses the 64 loaded bits unchanged as the double's representation.
    return std::bit_cast<double>(LoadU64(p));
}

inline void StoreU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void StoreU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void StoreU64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline void StoreDouble(uint8_t* p, double v) {
    StoreU64(p, std::bit_cast<uint64_t>(v));
}

}  // namespace pellmar
