// Conversions between UTF-8 and the other encodings the program meets. Only Japanese EUC is
// provided; any other conversion constant is refused with B_BAD_VALUE.
#pragma once

#include <support/SupportDefs.h>

enum : uint32 {
    B_EUC_CONVERSION = 12,
};

// Both conversions take a source of *sourceLength bytes and a destination with room for
// *destinationLength bytes, convert whole characters until the source ends or the next
// character does not fit, and return with *sourceLength set to the bytes consumed and
// *destinationLength to the bytes produced. They never read or write outside the two buffers.
//
// A character cut off by the end of the source is left unconsumed, so a caller holding more
// text can hand it in again. An invalid sequence never stops the conversion: it becomes the
// substitute and conversion goes on after it.
//
// EUC to UTF-8 reads glibc's EUC-JP: ASCII, JIS X 0208, half-width katakana (0x8E) and JIS
// X 0212 (0x8F). A byte sequence it does not map becomes U+FFFD.
status_t convert_to_utf8(uint32 sourceEncoding, const char* source, int32* sourceLength,
                         char* destination, int32* destinationLength);

// UTF-8 to EUC writes only what 7-bit JIS can carry: ASCII, JIS X 0208 and half-width
// katakana, as glibc's EUC-JP maps them. Every other character, and every invalid UTF-8
// sequence, becomes the geta mark U+3013.
status_t convert_from_utf8(uint32 destinationEncoding, const char* source, int32* sourceLength,
                           char* destination, int32* destinationLength);
