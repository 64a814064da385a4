#include "protocol/KTemplatePlan.h"

#include <cstdint>
#include <cstring>
#include <memory>

#include "protocol/KIRCMessage.h"
#include "protocol/Placeholders.h"

namespace {

// Room for the line end and the usual values, so that filling a template seldom grows it.
constexpr size_t kValueRoom = 256;

// Whether one of the eight bytes of word is a '%'.
bool WordHoldsPercent(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    const uint64_t x = word ^ (kOnes * '%');
    return ((x - kOnes) & ~x & (kOnes * 0x80)) != 0;
}

// Short values, the most common ones, are read a word at a time without a call.
bool HoldsPercent(std::string_view value) {
    const char* at = value.data();
    const size_t size = value.size();
    if (size > 16)
        return std::memchr(at, '%', size) != nullptr;
    if (size >= 8) {
        uint64_t head;
        uint64_t tail;
        std::memcpy(&head, at, 8);
        std::memcpy(&tail, at + size - 8, 8);
        return WordHoldsPercent(head) || WordHoldsPercent(tail);
    }
    for (size_t i = 0; i < size; ++i) {
        if (at[i] == '%')
            return true;
    }
    return false;
}

// Copies a run or a value: most are a few bytes, which are moved without a call.
void CopyPiece(char* out, const char* from, size_t length) {
    if (length > 16) {
        std::memcpy(out, from, length);
    } else if (length >= 8) {
        std::memcpy(out, from, 8);
        std::memcpy(out + length - 8, from + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(out, from, 4);
        std::memcpy(out + length - 4, from + length - 4, 4);
    } else if (length > 0) {
        out[0] = from[0];
        out[length / 2] = from[length / 2];
        out[length - 1] = from[length - 1];
    }
}

} // namespace

KTemplatePlan::KTemplatePlan(std::string_view source, bool isTemplate, const row::Fills& fills)
    : isTemplate_(isTemplate), fillCount_(fills.count) {
    text_.reserve(source.size() + 1);
    text_.assign(source);
    if (isTemplate_)
        text_ += '\n';
    for (size_t i = 0; i < fillCount_; ++i) {
        placeholderNames_[i] = fills.items[i].placeholder;
        placeholders_[i] = placeholderNames_[i];
    }
    Compile();
}

// Fills the text symbolically: values are slots that no search looks into, and a search only
// finds what lies wholly in one run. That is what the real search finds under the conditions at
// the top of the header, which the steps below check where they depend on the text.
void KTemplatePlan::Compile() {
    size_t from = 0;
    if (isTemplate_) {
        // Every "%UNICK" of the text as it stands: the replacement resumes behind each
        // nickname, so the nickname never takes part in a search, whatever it holds.
        const std::string_view own = placeholder::kOwnNick;
        for (size_t found; (found = text_.find(own, from)) != std::string::npos;
             from = found + own.size())
            runs_.push_back({from, found - from, kOwnNickSlot});
    }
    runs_.push_back({from, text_.size() - from, kNoSlot});
    for (size_t i = 0; i < fillCount_ && joins_; ++i) {
        const std::string_view wanted = placeholders_[i];
        // An empty placeholder replaces nothing.
        if (wanted.empty())
            continue;
        // A value free of '%' cannot hold the start of a placeholder that begins with one.
        if (wanted.front() != '%' || CouldMatchAcrossAValue(wanted)) {
            joins_ = false;
            break;
        }
        for (size_t r = 0; r < runs_.size(); ++r) {
            const size_t at = RunText(runs_[r]).find(wanted);
            if (at == std::string_view::npos)
                continue;
            Run& run = runs_[r];
            const Run rest{run.begin + at + wanted.size(), run.length - at - wanted.size(),
                           run.slot};
            run.length = at;
            run.slot = uint8_t(i + 1);
            runs_.insert(runs_.begin() + std::ptrdiff_t(r + 1), rest);
            break;
        }
    }
    if (!joins_) {
        runs_.clear();
        return;
    }
    for (const Run& run : runs_) {
        literalLength_ += run.length;
        if (run.slot != kNoSlot && slotUses_[run.slot]++ == 0)
            usedSlots_[usedSlotCount_++] = run.slot;
    }
}

bool KTemplatePlan::CouldMatchAcrossAValue(std::string_view placeholder) const {
    for (const Run& run : runs_) {
        if (run.slot == kNoSlot)
            continue;
        const std::string_view text = RunText(run);
        // Only a suffix shorter than the placeholder can be a proper prefix of it.
        const size_t first =
            text.size() < placeholder.size() ? 0 : text.size() - placeholder.size() + 1;
        for (size_t k = first; k < text.size(); ++k) {
            if (text[k] == '%' && placeholder.starts_with(text.substr(k)))
                return true;
        }
    }
    return false;
}

std::string KTemplatePlan::Expand(std::string_view nick, const Values& values) const {
    if (!joins_)
        return ExpandInTurn(nick, values);
    auto valueOf = [&](uint8_t slot) { return slot == kOwnNickSlot ? nick : values[slot - 1]; };
    size_t size = literalLength_;
    for (size_t i = 0; i < usedSlotCount_; ++i) {
        const std::string_view value = valueOf(usedSlots_[i]);
        // A '%' in the text could start a placeholder that a later fill would find.
        if (HoldsPercent(value))
            return ExpandInTurn(nick, values);
        size += value.size() * slotUses_[usedSlots_[i]];
    }
    std::string text(size, '\0');
    char* out = text.data();
    const char* literal = text_.data();
    for (const Run& run : runs_) {
        CopyPiece(out, literal + run.begin, run.length);
        out += run.length;
        if (run.slot == kNoSlot)
            break;
        // An empty view may have no data to copy from, and copies nothing.
        const std::string_view value = valueOf(run.slot);
        CopyPiece(out, value.data(), value.size());
        out += value.size();
    }
    return text;
}

std::string KTemplatePlan::ExpandInTurn(std::string_view nick, const Values& values) const {
    std::string text;
    text.reserve(text_.size() + kValueRoom);
    text = text_;
    if (isTemplate_)
        KIRCMessage::ReplacePlaceholder(text, placeholder::kOwnNick, nick, true);
    for (size_t i = 0; i < fillCount_; ++i)
        KIRCMessage::ReplacePlaceholder(text, placeholders_[i], values[i], false);
    return text;
}

void KTemplatePlan::FillInTurn(std::string& text, const row::Fills& fills, const Values& values) {
    for (size_t i = 0; i < fills.count; ++i)
        KIRCMessage::ReplacePlaceholder(text, fills.items[i].placeholder, values[i], false);
}
