// The text of a text view and its style runs, without layout.
//
// Bytes live in blocks of a few kilobytes, so that appending never copies what is stored and
// leaves at most one block partly empty. A run gives the style of the bytes from its offset to
// the next run's; styles are numbers into a small table of distinct (font, colour) pairs.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <interface/Font.h>
#include <interface/GraphicsDefs.h>
#include <support/SupportDefs.h>

#include "ChunkedVector.h"

struct TextStyle {
    BFont font;
    rgb_color color;
};

class TextStore {
public:
    struct Run {
        int32 offset;
        uint16 style;
    };

    TextStore();

    int32 Length() const { return length_; }

    // Bytes. Inserted bytes take the given style; runs after them move along.
    void Insert(int32 offset, const char* text, int32 length, uint16 style);
    void Erase(int32 start, int32 finish);
    uint8 ByteAt(int32 offset) const;
    void Copy(int32 offset, int32 length, char* out) const;
    std::string Substring(int32 start, int32 finish) const;
    // The same into a string that is reused, so that no allocation is needed.
    void SubstringInto(int32 start, int32 finish, std::string* out) const;
    // Offset of the first byte equal to c in [start, finish), or finish.
    int32 Find(char c, int32 start, int32 finish) const;
    // Where the needle starts, matched with ASCII letters in either case, nearest after
    // (forward) or before (backward) `from`: the first match starting at or after it, or the
    // last one starting before it; -1 when there is none.
    int32 FindCaseless(std::string_view needle, int32 from, bool forward) const;

    // Styles.
    uint16 StyleIndex(const TextStyle& style);
    const TextStyle& Style(uint16 index) const { return styles_[index]; }
    int32 CountStyles() const { return int32(styles_.size()); }
    // The style of the byte at offset; for offsets at or past the end, of the last byte; for
    // an empty text, the default style.
    uint16 StyleAt(int32 offset) const;
    void SetDefaultStyle(uint16 style) { defaultStyle_ = style; }
    uint16 DefaultStyle() const { return defaultStyle_; }
    void SetStyle(int32 start, int32 finish, uint16 style);
    // Gives every run in [start, finish) the style map makes of its own, keeping the run
    // boundaries: one pass however many runs there are.
    void RestyleRange(int32 start, int32 finish, const std::function<uint16(uint16)>& map);
    // The runs that cover [start, finish), the first one starting at start.
    std::vector<Run> RunsIn(int32 start, int32 finish) const;
    void RunsInto(int32 start, int32 finish, std::vector<Run>* out) const;
    // Index of the run that covers offset (offset < Length()).
    size_t RunIndexAt(int32 offset) const;
    size_t CountRuns() const { return runs_.size(); }
    const Run& RunAt(size_t index) const { return runs_[index]; }
    int32 RunEnd(size_t index) const {
        return index + 1 < runs_.size() ? runs_[index + 1].offset : length_;
    }

    // Memory held beyond the bytes themselves, for measurements.
    size_t OverheadBytes() const;

private:
    static constexpr int32 kBlock = 4096;

    size_t BlockAt(int32 offset) const;
    // Index of the first run whose offset is at or after offset.
    size_t FirstRunFrom(int32 offset) const;
    void SplitBlock(size_t index);
    void ShiftRuns(size_t from, int32 delta);
    void MergeRunsAround(size_t index);

    std::vector<std::string> blocks_;
    std::vector<int32> blockStarts_;
    int32 length_ = 0;

    ChunkedVector<Run> runs_;
    std::vector<TextStyle> styles_;
    uint16 lastStyle_ = 0;
    uint16 defaultStyle_ = 0;
};
