// Basic types and status codes of the platform API.
#pragma once

#include <cstdint>

#include <support/Errors.h>

using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using status_t = int32;
using bigtime_t = int64;
using thread_id = int32;
using team_id = int32;
using type_code = uint32;

// Packs four characters big-endian: 'conn' is 0x636F6E6E, as a multi-character literal is.
constexpr uint32 FourCC(const char (&code)[5]) {
    return (uint32(uint8(code[0])) << 24) | (uint32(uint8(code[1])) << 16) |
           (uint32(uint8(code[2])) << 8) | uint32(uint8(code[3]));
}
