#include <support/EUCTables.h>

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <support/ErrorText.h>

namespace euc {

namespace {

constexpr uint8 kLastHalfwidthByte = 0xDF; // JIS X 0201 katakana run from 0xA1 to 0xDF
constexpr char32_t kGetaMark = 0x3013;

// One conversion descriptor, closed when the tables are built.
class Converter {
public:
    Converter(const char* to, const char* from) : descriptor(iconv_open(to, from)) {
        if (!IsOpen()) {
            int error = errno;
            std::fprintf(stderr, "iconv_open() failed: %s (errno = %d)\n", ErrorText(error).c_str(),
                         error);
        }
    }
    ~Converter() {
        if (IsOpen())
            iconv_close(descriptor);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool IsOpen() const { return descriptor != reinterpret_cast<iconv_t>(-1); }

    // Converts exactly one character; returns the bytes produced, or 0 when iconv refuses it,
    // leaves part of it, or produces more than fits.
    size_t ConvertOne(const char* input, size_t inputLength, char* output, size_t capacity) {
        if (!IsOpen())
            return 0;
        char* in = const_cast<char*>(input);
        size_t inLeft = inputLength;
        char* out = output;
        size_t outLeft = capacity;
        size_t result = iconv(descriptor, &in, &inLeft, &out, &outLeft);
        if (result == static_cast<size_t>(-1) || inLeft != 0) {
            iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
            return 0;
        }
        return capacity - outLeft;
    }

private:
    iconv_t descriptor;
};

// Encodes a code point the way any strict encoder does; used only to feed iconv.
std::string EncodeUTF8(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s += char(c);
    } else if (c < 0x800) {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    } else {
        s += char(0xE0 | (c >> 12));
        s += char(0x80 | ((c >> 6) & 0x3F));
        s += char(0x80 | (c & 0x3F));
    }
    return s;
}

UTF8Character Decode(Converter& toUTF8, const char* euc, size_t length) {
    UTF8Character character{};
    char buffer[8];
    size_t produced = toUTF8.ConvertOne(euc, length, buffer, sizeof buffer);
    if (produced > 0 && produced <= sizeof character.bytes) {
        std::memcpy(character.bytes, buffer, produced);
        character.length = uint8(produced);
    }
    return character;
}

// U+FFFD REPLACEMENT CHARACTER, for a code glibc does not map.
constexpr UTF8Character kReplacement = {{char(0xEF), char(0xBF), char(0xBD)}, 3};

UTF8Character OrReplacement(const UTF8Character& character) {
    return character.length ? character : kReplacement;
}

void BuildDecodeTables(DecodeTables& tables) {
    Converter toUTF8("UTF-8", "EUC-JP");
    for (int byte = 0; byte < 256; ++byte) {
        char euc[3] = {char(byte)};
        if (byte != kSingleShift2 && byte != kSingleShift3 && !IsCodeByte(byte))
            tables.single[byte] = OrReplacement(Decode(toUTF8, euc, 1));
        euc[0] = char(kSingleShift2);
        euc[1] = char(byte);
        const UTF8Character kana = Decode(toUTF8, euc, 2);
        tables.halfwidth[byte] = IsCodeByte(byte) ? OrReplacement(kana) : kana;
    }
    for (int first = kFirstCodeByte; first <= kLastCodeByte; ++first) {
        for (int second = kFirstCodeByte; second <= kLastCodeByte; ++second) {
            const int cell = CellIndex(first, second);
            const char pair[2] = {char(first), char(second)};
            tables.jisx0208[cell] = OrReplacement(Decode(toUTF8, pair, 2));
            const char triple[3] = {char(kSingleShift3), char(first), char(second)};
            tables.jisx0212[cell] = OrReplacement(Decode(toUTF8, triple, 3));
        }
    }
    tables.asciiUnchanged = true;
    for (int byte = 0; byte < 0x80; ++byte) {
        const UTF8Character& c = tables.single[byte];
        tables.asciiUnchanged &= c.length == 1 && uint8(c.bytes[0]) == byte;
    }
}

// Only ASCII, JIS X 0208 and half-width katakana survive the way to 7-bit JIS; a JIS X 0212
// character (three bytes) or a C1 control (one 8-bit byte) would leave raw 8-bit bytes on
// the wire.
bool CarriedByJIS(const uint8* euc, size_t length) {
    if (length == 1)
        return euc[0] < 0x80;
    if (length == 2 && euc[0] == kSingleShift2)
        return euc[1] >= kFirstCodeByte && euc[1] <= kLastHalfwidthByte;
    return length == 2 && IsCodeByte(euc[0]) && IsCodeByte(euc[1]);
}

constexpr uint16 kUnmapped = 0xFFFF; // no EUC code starts with 0xFF

void BuildEncodeTable(EncodeTable& table) {
    Converter toEUC("EUC-JP", "UTF-8");
    table.bmp.fill(kUnmapped);
    for (char32_t c = 0; c < 0x10000; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue; // surrogates are not characters
        const std::string utf8 = EncodeUTF8(c);
        uint8 euc[4];
        size_t length =
            toEUC.ConvertOne(utf8.data(), utf8.size(), reinterpret_cast<char*>(euc), sizeof euc);
        if (length > 0 && CarriedByJIS(euc, length))
            table.bmp[c] = length == 1 ? euc[0] : uint16(euc[0] << 8 | euc[1]);
    }
    // Should iconv have nothing for the geta mark, a question mark is the last resort.
    table.substitute = table.bmp[kGetaMark] != kUnmapped ? table.bmp[kGetaMark] : uint16('?');
    for (uint16& code : table.bmp) {
        if (code == kUnmapped)
            code = table.substitute;
    }
    for (size_t c = 0; c < table.bmp.size(); ++c) {
        const uint8 pair[2] = {uint8(table.bmp[c] >> 8), uint8(table.bmp[c] & 0xFF)};
        table.jisPairs[c] = 0;
        if (IsCodeByte(pair[0]) && IsCodeByte(pair[1])) {
            const uint8 jis[2] = {uint8(pair[0] & 0x7F), uint8(pair[1] & 0x7F)};
            std::memcpy(&table.jisPairs[c], jis, sizeof jis);
        }
    }
    table.asciiUnchanged = true;
    for (char32_t c = 0; c < 0x80; ++c)
        table.asciiUnchanged &= table.bmp[c] == c;
}

} // namespace

const DecodeTables& EUCDecodeTables() {
    static const std::unique_ptr<DecodeTables> tables = [] {
        auto built = std::make_unique<DecodeTables>();
        BuildDecodeTables(*built);
        return built;
    }();
    return *tables;
}

const EncodeTable& EUCEncodeTable() {
    static const std::unique_ptr<EncodeTable> table = [] {
        auto built = std::make_unique<EncodeTable>();
        BuildEncodeTable(*built);
        return built;
    }();
    return *table;
}

} // namespace euc
