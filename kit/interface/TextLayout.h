// Where the text of a text view goes: paragraphs (text up to and including a newline, and the
// text after the last one) with their heights and tops, and their visual lines when wrapped
// to a width.
//
// Only the index of paragraphs is kept for the whole text: 16 bytes a paragraph. Visual lines
// are worked out when a paragraph is drawn, measured or hit, from the advances of its
// characters. Appending a paragraph costs the same however long the text is.
#pragma once

#include <string>
#include <vector>

#include <support/SupportDefs.h>

#include "ChunkedVector.h"
#include "FontCache.h"
#include "TextStore.h"

class TextLayout {
public:
    // One visual line of a paragraph; offsets relative to the paragraph's start, top relative
    // to the paragraph's top. end includes trailing spaces and, on the last line, the newline.
    struct Line {
        int32 start;
        int32 end;
        float top;
        float height;
        float ascent;
        float width;
    };

    struct Paragraph {
        size_t index;
        int32 start; // in the text
        float top;
        std::string text;
        std::vector<Line> lines;
    };

    // A stretch of one line to draw in one style: no tab, no control character inside.
    struct Piece {
        int32 start; // in the paragraph's text
        int32 end;
        float x;
        float width;
        uint16 style;
        bool visible; // false for tabs, newlines and control characters
    };

    explicit TextLayout(const TextStore& store);

    // Returns true when the layout changed.
    bool SetWidth(float width);
    bool SetWrap(bool wrap);
    bool SetTabWidth(float tabWidth);
    float Width() const { return width_; }

    // Bytes [start, oldEnd) of the text were replaced by [start, newEnd).
    void TextChanged(int32 start, int32 oldEnd, int32 newEnd);
    void StylesChanged(int32 start, int32 finish);
    void RelayoutAll();

    float Height() const;
    size_t CountParagraphs() const { return paragraphs_.size(); }
    size_t ParagraphAt(int32 offset) const;
    size_t ParagraphAtY(float y) const;
    int32 ParagraphStart(size_t p) const { return paragraphs_[p].start; }
    int32 ParagraphEnd(size_t p) const;
    float ParagraphTop(size_t p) const { return float(paragraphs_[p].top); }
    float ParagraphHeight(size_t p) const { return paragraphs_[p].height; }

    Paragraph Layout(size_t p) const;
    // The visual line of a laid-out paragraph that holds offset (relative to the paragraph).
    static size_t LineFor(const Paragraph& para, int32 offset);
    std::vector<Piece> Pieces(const Paragraph& para, const Line& line) const;
    // x of an offset in a line, and the offset nearest to x.
    float XOf(const Paragraph& para, const Line& line, int32 offset) const;
    int32 OffsetAtX(const Paragraph& para, const Line& line, float x) const;

    const FontCache::Entry& EntryFor(uint16 style) const;
    size_t OverheadBytes() const { return paragraphs_.BytesUsed(); }

private:
    struct Index {
        double top;
        int32 start;
        float height;
    };

    std::vector<Line> Wrap(const std::string& text, int32 start) const;
    float MeasureHeight(size_t p) const;
    void RecomputeTops(size_t from);
    float TabAdvance(float x) const;
    void LineMetrics(Line* line, int32 paraStart, const std::string& text) const;

    const TextStore& store_;
    ChunkedVector<Index> paragraphs_;
    float width_ = 1000;
    bool wrap_ = true;
    float tabWidth_ = 28;
    mutable std::vector<const FontCache::Entry*> entries_;
};
