// A display text and the placeholders a row fills in it, worked out once: the text becomes runs
// of literal text, each followed by the slot of a value. Filling in turn (for a template every
// "%UNICK" by the nickname, then for each fill the first occurrence of its placeholder in the
// text as it stands) becomes joining the runs and the values, in one allocation.
//
// The "%UNICK" step resumes behind each nickname, so its runs never depend on the nickname. A
// fill's search does look into values. When its placeholder begins with '%' and no value in the
// text holds a '%', an occurrence can only begin in a run, and it lies wholly in that run unless
// the run is followed by a value and ends in a '%'-started proper prefix of the placeholder (the
// value, or the next run behind an empty value, could complete it). A text where that can happen
// for a placeholder searched after the value went in, or with a placeholder that does not begin
// with '%', is only ever filled in turn, as is any line whose values hold a '%'.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/HandlerRow.h"

class KTemplatePlan {
public:
    // The value of each fill of the row, in the row's order.
    using Values = std::array<std::string_view, row::Fills::kMax>;

    // source is a template of the format table (isTemplate: a line feed is added, and every
    // "%UNICK" takes the nickname before the fills) or a fixed format, used as it stands.
    KTemplatePlan(std::string_view source, bool isTemplate, const row::Fills& fills);

    // The text with its values in, as filling in turn gives it.
    std::string Expand(std::string_view nick, const Values& values) const;
    // Filling in turn, step by step, as the message's own replacement does it.
    std::string ExpandInTurn(std::string_view nick, const Values& values) const;
    // The fills of an arbitrary text in turn, with no "%UNICK" step.
    static void FillInTurn(std::string& text, const row::Fills& fills, const Values& values);

    // False when a placeholder could be found across the edge of a value: Expand then always
    // fills in turn.
    bool Joins() const { return joins_; }
    // Whether the plan was made for this source and these fills. The source is compared by
    // content, as the format table may change it at any time; the placeholders by address, as
    // rows name them by constant strings.
    bool IsFor(std::string_view source, bool isTemplate, const row::Fills& fills) const {
        if (isTemplate != isTemplate_ || fills.count != fillCount_ ||
            source.size() + size_t(isTemplate) != text_.size())
            return false;
        for (size_t i = 0; i < fillCount_; ++i) {
            if (fills.items[i].placeholder != placeholderNames_[i])
                return false;
        }
        return source == std::string_view(text_.data(), source.size());
    }

private:
    // The slot of the nickname; fill i has slot i + 1.
    static constexpr uint8_t kOwnNickSlot = 0;
    static constexpr uint8_t kNoSlot = 0xFF;
    static constexpr size_t kSlots = row::Fills::kMax + 1;

    // A run of text_, then the value of slot (none for the last run).
    struct Run {
        size_t begin;
        size_t length;
        uint8_t slot;
    };

    void Compile();
    // Whether a run followed by a value ends in a '%'-started proper prefix of placeholder.
    bool CouldMatchAcrossAValue(std::string_view placeholder) const;
    std::string_view RunText(const Run& run) const {
        return {text_.data() + run.begin, run.length};
    }

    // The source, with the line feed of a template.
    std::string text_;
    bool isTemplate_;
    std::array<std::string, row::Fills::kMax> placeholders_;
    std::array<const char*, row::Fills::kMax> placeholderNames_{};
    size_t fillCount_;
    std::vector<Run> runs_;
    bool joins_ = true;
    // The slots that occur among the runs, how often each does, and the length of all runs.
    std::array<uint8_t, kSlots> usedSlots_{};
    size_t usedSlotCount_ = 0;
    std::array<size_t, kSlots> slotUses_{};
    size_t literalLength_ = 0;
};
