// The one pass from UTF-8 to JIS through the EUC encode table, for lines whose EUC form fits
// the limit: almost every line. It does exactly what LineToEUC and EUCToJIS (with kanji-in
// ESC $ B and kanji-out ESC ( B) do with such a line, without the EUC in between: ESC becomes
// the geta mark, half-width katakana go out full-width, whatever JIS cannot carry (invalid
// UTF-8 included) goes out as the table's substitute. A line that would be cut, one that ends
// inside a UTF-8 sequence, or a table that does not keep ASCII as it is, returns nothing, and
// the line takes the two steps.
#pragma once

#include <string_view>

#include <support/ByteWords.h>
#include <support/EUCTables.h>
#include <support/SupportDefs.h>

#include "encoding/JISConversion.h"

class DirectEncoder {
public:
    // The room the destination must have: the most JIS a line within the limit can become (an
    // escape sequence on both sides of every EUC byte), and a word stored past it.
    static constexpr int32 kCapacity = 3 * kEUCLineCapacity + 3 + words::kSize;
    // The sequences it enters and leaves two-byte mode with, after their ESC (JIS X 0208-1983
    // and ASCII); the two steps must be given the same.
    static constexpr std::string_view kKanjiIn = "$B";
    static constexpr std::string_view kKanjiOut = "(B";

    explicit DirectEncoder(char* destination);

    // The JIS bytes produced, or -1 for a line that needs the two steps.
    int32 Encode(std::string_view utf8);

private:
    // One character of the source as the EUC table has it; length 0 for one the one pass
    // leaves to the two steps.
    struct Character {
        uint16 code;
        int32 length;
    };

    bool Fits(int32 eucBytes) const { return eucLength + eucBytes <= kEUCLineCapacity; }

    void ASCIIRun();
    void PairRun();
    bool CharacterStep();
    Character Next() const;
    bool PutCode(uint16 code);
    bool PutSingle(uint8 byte);
    bool PutKana(uint8 kana);
    bool PutPair(uint8 first, uint8 second, int32 eucBytes);

    const euc::EncodeTable& table;
    char* const start;
    char* out;
    const uint8* in = nullptr;
    const uint8* end = nullptr;
    int32 eucLength = 0;
    bool twoByte = false;
};
