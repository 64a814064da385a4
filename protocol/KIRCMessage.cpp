#include "protocol/KIRCMessage.h"

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Only the space separates words; tabs and everything else are ordinary characters.
constexpr char kSpace = ' ';

// The line is cut into words by bit masks of 64 bytes, one block at a time: every place where a
// word starts or ends is one bit, so that finding the next one takes no branch that depends on
// the text. The copy of the line is followed by a block of zero bytes, so that a block can be
// read at every multiple of 64 up to the end of the line.
constexpr size_t kBlock = 64;

// Bit i set when byte i of the 64 bytes at `at` is a space.
uint64_t SpacesInBlock(const char* at) {
    uint64_t spaces = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(kSpace);
    for (size_t i = 0; i < kBlock; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i));
        spaces |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)))) << i;
    }
#else
    for (size_t i = 0; i < kBlock; ++i)
        spaces |= uint64_t(at[i] == kSpace) << i;
#endif
    return spaces;
}

// The word boundaries of a line from left to right: alternately where a word starts (its first
// byte) and where it ends (the space after it, or the end of the line).
class WordBoundaries {
public:
    explicit WordBoundaries(std::string_view line) : line_(line) { Load(); }

    // The next boundary; the end of the line when there is none left.
    size_t Next() {
        while (boundaries_ == 0) {
            if (blockStart_ + kBlock > line_.size())
                return line_.size();
            blockStart_ += kBlock;
            Load();
        }
        const size_t pos = blockStart_ + size_t(std::countr_zero(boundaries_));
        boundaries_ &= boundaries_ - 1;
        return pos;
    }

private:
    // Bytes past the end of the line count as spaces, so the last word ends there.
    void Load() {
        uint64_t inWord = ~SpacesInBlock(line_.data() + blockStart_);
        const size_t inLine = line_.size() - blockStart_;
        if (inLine < kBlock)
            inWord &= ~(~uint64_t(0) << inLine);
        // A boundary wherever a byte is in a word and the one before it is not, or the reverse.
        boundaries_ = inWord ^ (inWord << 1 | lastInWord_);
        lastInWord_ = inWord >> (kBlock - 1);
    }

    std::string_view line_;
    size_t blockStart_ = 0;
    uint64_t boundaries_ = 0;
    uint64_t lastInWord_ = 0;
};

std::string_view Between(std::string_view line, size_t start, size_t end) {
    return {line.data() + start, end - start};
}

// Fills params from the word that starts at start (the end of the line when there is none),
// up to and including a trailing parameter.
template <size_t N>
void SplitParams(WordBoundaries& boundaries, std::string_view line, size_t start,
                 std::array<std::string_view, N>& params) {
    for (std::string_view& param : params) {
        if (start == line.size())
            return;
        if (line[start] == ':') {
            param = Between(line, start + 1, line.size());
            return;
        }
        const size_t end = boundaries.Next();
        param = Between(line, start, end);
        start = boundaries.Next();
    }
}

bool IsAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

KIRCMessage::KIRCMessage(KIRCSession* session, std::string_view line) : session(session) {
    static_assert(kLinePadding == kBlock);
    char* copy = inlineLine_;
    if (line.size() > kInlineLine) {
        heapLine_ = std::make_unique_for_overwrite<char[]>(line.size() + kLinePadding);
        copy = heapLine_.get();
    }
    if (!line.empty())
        std::memcpy(copy, line.data(), line.size());
    std::memset(copy + line.size(), 0, kLinePadding);
    line_ = std::string_view(copy, line.size());
    Parse(line_);
}

std::string_view KIRCMessage::WithoutTags(std::string_view line) {
    if (line.empty() || line[0] != '@')
        return line;
    const size_t end = line.find(kSpace);
    if (end == std::string_view::npos)
        return line.substr(line.size());
    const size_t rest = line.find_first_not_of(kSpace, end);
    return line.substr(rest == std::string_view::npos ? line.size() : rest);
}

void KIRCMessage::Parse(std::string_view whole) {
    // The tags end at the first space: what follows is an RFC 1459 line, which still ends where
    // the copy does, so the word scan may read its padding.
    const std::string_view line = WithoutTags(whole);
    if (line.size() != whole.size())
        tags =
            whole.substr(1, whole.find(kSpace) == std::string_view::npos ? whole.size() - 1
                                                                         : whole.find(kSpace) - 1);
    WordBoundaries boundaries(line);
    size_t start = boundaries.Next();
    if (start == line.size())
        return; // empty, or nothing but spaces
    if (line[0] == ':') {
        const size_t end = boundaries.Next();
        prefix = Between(line, 1, end);
        start = boundaries.Next();
        if (end == line.size())
            return;
    }
    if (start == line.size())
        return; // only spaces after the prefix

    const size_t commandEnd = boundaries.Next();
    command = Between(line, start, commandEnd);

    start = boundaries.Next();
    paramText = Between(line, start, line.size());
    SplitParams(boundaries, line, start, params);
}

void KIRCMessage::Dispatch() {
    if (command.empty())
        return;
    if (IsAsciiLetter(command[0]))
        HandleCommand();
    else
        HandleNumeric();
}

std::string KIRCMessage::SenderNick() const {
    return std::string(prefix.substr(0, prefix.find('!')));
}
