#include "protocol/KHighlighter.h"

#include <algorithm>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <support/UTF8CodePoint.h>

#include "encoding/JISConversion.h"

namespace {

// The ASCII characters of nicknames beside letters and digits.
constexpr std::string_view kNameSpecials = "-[]\\`^{}|_";
// What JIS cannot carry goes out as the geta mark: such a character is only itself.
constexpr std::string_view kGeta = "〓";
// A character of JIS X 0208 on the wire: the escape to it, two bytes, the escape back.
constexpr std::string_view kToKanji = "\x1b$B";
constexpr std::string_view kToAscii = "\x1b(B";
// The bytes of a JIS X 0208 character.
constexpr char kFirstKanjiByte = 0x21;
constexpr char kLastKanjiByte = 0x7e;

// The length of a character of well-formed UTF-8 (what the session reads) by its first byte;
// a stray byte counts as one.
size_t LeadLength(unsigned char lead) {
    if (lead < 0xc0)
        return 1;
    if (lead < 0xe0)
        return 2;
    return lead < 0xf0 ? 3 : 4;
}

size_t CharacterLength(std::string_view text) {
    const utf8::CodePoint point =
        utf8::Decode(reinterpret_cast<const uint8*>(text.data()), int32(text.size()));
    return point.length > 0 ? size_t(point.length) : text.size();
}

} // namespace

KHighlighter::KHighlighter(std::string_view nickname, std::string_view words,
                           const KCaseMapping& mapping)
    : nickname_(nickname), wordText_(words), mapping_(mapping), getaKey_(mapping.Key(kGeta)) {
    if (!nickname.empty())
        words_.push_back(WordOf(nickname));
    while (!words.empty()) {
        const size_t end = std::min(words.find_first_of(" ,"), words.size());
        if (end > 0)
            words_.push_back(WordOf(words.substr(0, end)));
        words.remove_prefix(std::min(end + 1, words.size()));
    }
}

KHighlighter::Word KHighlighter::WordOf(std::string_view text) const {
    Word word;
    while (!text.empty()) {
        const size_t length = CharacterLength(text);
        word.characters.push_back(SameAs(text.substr(0, length)));
        text.remove_prefix(length);
    }
    if (!word.characters.empty())
        for (const std::string& first : word.characters.front())
            word.firstBytes.set(static_cast<unsigned char>(first[0]));
    word.probe = ProbeOf(word);
    return word;
}

KHighlighter::Probe KHighlighter::ProbeOf(const Word& word) {
    Probe probe;
    if (word.characters.empty())
        return probe;
    std::bitset<256> second;
    for (const std::string& first : word.characters.front()) {
        if (first.size() >= 2)
            second.set(static_cast<unsigned char>(first[1]));
        else if (word.characters.size() >= 2)
            for (const std::string& next : word.characters[1])
                second.set(static_cast<unsigned char>(next[0]));
        else
            probe.anySecond = true;
    }
    if (word.firstBytes.count() > Probe::kMax || second.count() > Probe::kMax)
        return probe;
    size_t firstCount = 0;
    size_t secondCount = 0;
    for (int byte = 0; byte < 256; ++byte) {
        if (word.firstBytes.test(size_t(byte)))
            probe.first[firstCount++] = char(byte);
        if (second.test(size_t(byte)))
            probe.second[secondCount++] = char(byte);
    }
    for (size_t i = firstCount; i < Probe::kMax; ++i)
        probe.first[i] = probe.first[0];
    for (size_t i = secondCount; i < Probe::kMax; ++i)
        probe.second[i] = probe.second[0];
    probe.usable = true;
    return probe;
}

std::vector<char> KHighlighter::FoldingLike(char byte, char from, char to) const {
    std::vector<char> like;
    const std::string key = mapping_.Key(std::string(1, byte));
    for (int c = from; c <= to; ++c)
        if (mapping_.Key(std::string(1, char(c))) == key)
            like.push_back(char(c));
    return like;
}

std::vector<std::string> KHighlighter::SameAs(std::string_view character) const {
    std::vector<std::string> same{std::string(character)};
    if (character.size() == 1) {
        for (char c : FoldingLike(character[0], 0, 0x7f))
            if (c != character[0])
                same.emplace_back(1, c);
        return same;
    }
    const std::string wire = ConvertToJIS(character);
    if (mapping_.Key(character) == getaKey_ && character != kGeta)
        return same;
    if (wire.size() != kToKanji.size() + 2 + kToAscii.size() || !wire.starts_with(kToKanji) ||
        !wire.ends_with(kToAscii))
        return same;
    const size_t at = kToKanji.size();
    for (char first : FoldingLike(wire[at], kFirstKanjiByte, kLastKanjiByte)) {
        for (char second : FoldingLike(wire[at + 1], kFirstKanjiByte, kLastKanjiByte)) {
            const std::string other =
                ConvertFromJIS(std::string(kToKanji) + first + second + std::string(kToAscii));
            if (!other.empty() && other.find("\xef\xbf\xbd") == std::string::npos &&
                std::find(same.begin(), same.end(), other) == same.end())
                same.push_back(other);
        }
    }
    return same;
}

bool KHighlighter::NameCharacter(std::string_view character) {
    if (character.size() != 1)
        return false;
    const char c = character[0];
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kNameSpecials.find(c) != std::string_view::npos;
}

bool KHighlighter::MatchesAt(std::string_view text, size_t at, const Word& found) {
    const auto& word = found.characters;
    auto sameAs = [](std::string_view c, const std::vector<std::string>& same) {
        return std::find(same.begin(), same.end(), c) != same.end();
    };
    // Every first byte a word's character can have is a lead byte, which in UTF-8 begins a
    // character wherever it stands; and a byte below 0x80 is a whole character, so the name
    // characters (all ASCII) beside a match are single bytes.
    size_t end = at;
    size_t i = 0;
    while (i < word.size() && end < text.size()) {
        const size_t length =
            std::min(LeadLength(static_cast<unsigned char>(text[end])), text.size() - end);
        if (!sameAs(text.substr(end, length), word[i]))
            break;
        end += length;
        ++i;
    }
    // A word that begins or ends with a name character is one only where the text has none
    // beside it.
    const bool nameAtFront = NameCharacter(word.front().front());
    const bool nameAtBack = NameCharacter(word.back().front());
    return i == word.size() &&
           (!nameAtFront || at == 0 || !NameCharacter(text.substr(at - 1, 1))) &&
           (!nameAtBack || end == text.size() || !NameCharacter(text.substr(end, 1)));
}

bool KHighlighter::FoundAsWord(std::string_view text, const Word& found) {
    if (found.characters.empty())
        return false;
    if (found.probe.usable)
        return FoundByProbe(text, found);
    for (size_t at = 0; at < text.size(); ++at) {
        if (found.firstBytes.test(static_cast<unsigned char>(text[at])) &&
            MatchesAt(text, at, found))
            return true;
    }
    return false;
}

namespace {

constexpr size_t kProbeStep = 16;

// Bit i set where byte i of the 16 at `at` could begin a match and byte i + 1 could follow it;
// reads 17 bytes. Every slot of the probe holds a byte to look for (repeated where there are
// fewer), so that the comparisons need no loop.
uint32_t ProbeBlock(const char* at, const std::array<char, 4>& first,
                    const std::array<char, 4>& second, bool anySecond) {
#if defined(__SSE2__)
    auto anyOf = [](__m128i bytes, const std::array<char, 4>& wanted) {
        return _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted[0])),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted[1]))),
                            _mm_or_si128(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted[2])),
                                         _mm_cmpeq_epi8(bytes, _mm_set1_epi8(wanted[3]))));
    };
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const uint32_t begins = uint32_t(_mm_movemask_epi8(anyOf(here, first)));
    if (begins == 0 || anySecond)
        return begins;
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
    return begins & uint32_t(_mm_movemask_epi8(anyOf(next, second)));
#else
    uint32_t bits = 0;
    for (size_t i = 0; i < kProbeStep; ++i) {
        const bool begins = std::find(first.begin(), first.end(), at[i]) != first.end();
        const bool follows =
            anySecond || std::find(second.begin(), second.end(), at[i + 1]) != second.end();
        bits |= uint32_t(begins && follows) << i;
    }
    return bits;
#endif
}

} // namespace

bool KHighlighter::FoundByProbe(std::string_view text, const Word& word) {
    const Probe& p = word.probe;
    // A block reads the byte behind it: a text too short for one is looked at place by place.
    if (text.size() <= kProbeStep) {
        for (size_t at = 0; at < text.size(); ++at) {
            if (word.firstBytes.test(static_cast<unsigned char>(text[at])) &&
                MatchesAt(text, at, word))
                return true;
        }
        return false;
    }
    auto matchesIn = [&](size_t from, uint32_t bits) {
        for (; bits != 0; bits &= bits - 1) {
            if (MatchesAt(text, from + size_t(std::countr_zero(bits)), word))
                return true;
        }
        return false;
    };
    auto candidates = [&](size_t from) {
        return ProbeBlock(text.data() + from, p.first, p.second, p.anySecond);
    };
    // The places up to the last but one in blocks, the last block overlapping the one before;
    // the last place, where only a word of one byte can begin, on its own.
    const size_t lastBlock = text.size() - 1 - kProbeStep;
    size_t from = 0;
    for (; from < lastBlock; from += kProbeStep) {
        if (matchesIn(from, candidates(from)))
            return true;
    }
    const size_t done = from - lastBlock;
    if (matchesIn(lastBlock, candidates(lastBlock) >> done << done))
        return true;
    const size_t last = text.size() - 1;
    return word.firstBytes.test(static_cast<unsigned char>(text[last])) &&
           MatchesAt(text, last, word);
}

bool KHighlighter::Matches(std::string_view text) const {
    return std::any_of(words_.begin(), words_.end(),
                       [&](const Word& word) { return FoundAsWord(text, word); });
}
