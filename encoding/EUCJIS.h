// Buffer conversions between 7-bit JIS (ISO-2022-JP) and Japanese EUC.
//
// Both take a source of *sourceLength bytes and a destination with room for
// *destinationLength bytes, and return with *sourceLength set to the bytes consumed and
// *destinationLength to the bytes produced. They never read or write outside the two buffers;
// a negative length counts as none.
// A character cut off by the end of the source (the first byte of a pair, a lead byte, 0x8E,
// an unfinished escape sequence) is left unconsumed; it has nothing to complete it.
// Malformed input is passed on byte by byte; nothing is reported. No state survives a call.
#pragma once

#include <string_view>

#include <support/SupportDefs.h>

// Escape sequences set the mode: ESC $ x and ESC K enter two-byte mode, every other escape
// sequence leaves it, and so do CR and LF (which are copied). In two-byte mode each pair of
// bytes is written with the high bit set; a pair that does not fit ends the conversion.
// Outside it, bytes are copied as they are, so text that already is EUC passes unchanged.
void JISToEUC(const char* source, int32* sourceLength, char* destination, int32* destinationLength);

// JIS X 0208 pairs lose their high bit and are bracketed by ESC + kanjiIn and ESC + kanjiOut;
// half-width katakana become full-width ones (see HalfwidthToFullwidth); the text is back in
// the one-byte set before every CR and LF and at its end. A character is written only with
// room for the escape sequences it needs, kanji-out included, so the output always ends in
// the one-byte set.
void EUCToJIS(const char* source, int32* sourceLength, char* destination, int32* destinationLength,
              std::string_view kanjiIn, std::string_view kanjiOut);
