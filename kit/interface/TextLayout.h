// Where the text of a text view goes: paragraphs (text up to and including a newline, and the
// text after the last one) with their heights and tops, and their visual lines when wrapped
// to a width.
//
// Only the index of paragraphs is kept for the whole text: 16 bytes a paragraph. Visual lines
// are worked out when a paragraph is drawn, measured or hit, from the advances of its
// characters. Appending a paragraph costs the same however long the text is.
//
// A change of width, tab width or font for a long text does not wrap everything at once: the
// paragraphs keep their old heights as estimates ("stale") until they are measured again,
// those on screen first (Freshen), the rest a slice at a time (RelayoutSome).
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

    // Each returns true when the layout changed.
    bool SetWidth(float width);
    bool SetWrap(bool wrap);
    bool SetTabWidth(float tabWidth);
    float Width() const { return width_; }

    // Bytes [start, oldEnd) of the text were replaced by [start, newEnd).
    void TextChanged(int32 start, int32 oldEnd, int32 newEnd);
    void StylesChanged(int32 start, int32 finish);
    // Everything is to be wrapped again: at once for a short text, lazily for a long one.
    void RelayoutAll();

    // Paragraphs whose heights are only estimates.
    bool HasStale() const { return staleCount_ > 0; }
    // Measures the stale paragraphs that lie in [y0, y1] (text coordinates); true when a
    // height changed.
    bool FreshenRange(float y0, float y1);
    // Measures the paragraph that holds offset, if stale; true when a height changed.
    bool FreshenAt(int32 offset);
    // Measures up to budget stale paragraphs; true while some remain.
    bool RelayoutSome(size_t budget);

    float Height() const;
    size_t CountParagraphs() const { return paragraphs_.size(); }
    size_t ParagraphAt(int32 offset) const;
    size_t ParagraphAtY(float y) const;
    int32 ParagraphStart(size_t p) const { return paragraphs_[p].start; }
    int32 ParagraphEnd(size_t p) const;
    float ParagraphTop(size_t p) const { return float(paragraphs_[p].top); }
    float ParagraphHeight(size_t p) const { return HeightOf(paragraphs_[p]); }

    Paragraph Layout(size_t p) const;
    // The visual line of a laid-out paragraph that holds offset (relative to the paragraph).
    static size_t LineFor(const Paragraph& para, int32 offset);
    std::vector<Piece> Pieces(const Paragraph& para, const Line& line) const;
    // x of an offset in a line, and the offset nearest to x.
    float XOf(const Paragraph& para, const Line& line, int32 offset) const;
    int32 OffsetAtX(const Paragraph& para, const Line& line, float x) const;

    const FontCache::Entry& EntryFor(uint16 style) const;
    // Has the fonts measure, each in one go, the characters of a paragraph they have not
    // measured yet.
    void MeasureNew(const std::string& text, int32 start,
                    const std::vector<TextStore::Run>& runs) const;
    size_t OverheadBytes() const { return paragraphs_.BytesUsed(); }

private:
    // A stale paragraph keeps its old height, negated.
    struct Index {
        double top;
        int32 start;
        float height;
    };
    static float HeightOf(const Index& e) { return e.height < 0 ? -e.height : e.height; }

    // Up to this many paragraphs are wrapped again at once.
    static constexpr size_t kEagerLimit = 2000;

    class RunCursor;

    // Breaks a paragraph into lines and measures them, in the steps below.
    // With measureNew, the fonts first measure together the characters they have not met.
    void Wrap(const std::string& text, int32 start, std::vector<Line>* lines,
              bool measureNew = false) const;
    // The lines, each as wide as the width allows, broken where Japanese allows it.
    void BreakLines(const std::string& text, RunCursor styles, std::vector<Line>* lines) const;
    // The width of [from, to) of the text at the start of a line, tabs included.
    float MeasureFrom(const std::string& text, int32 from, int32 to, RunCursor styles) const;
    // The advance of the character at offset when it starts at x.
    float Advance(char32_t c, int32 offset, float x, RunCursor& styles) const;
    // Tops and heights: each line as tall as the tallest font on it.
    void SetHeights(const std::string& text, int32 start, const std::vector<TextStore::Run>& runs,
                    std::vector<Line>* lines) const;
    void SetLineHeight(const std::string& text, int32 start,
                       const std::vector<TextStore::Run>& runs, size_t* run, Line* line) const;
    float MeasureHeight(size_t p) const;
    void RecomputeTops(size_t from);
    float TabAdvance(float x) const;
    void MarkAllStale();
    bool FreshenParagraph(size_t p);

    const TextStore& store_;
    ChunkedVector<Index> paragraphs_;
    float width_ = 1000;
    bool wrap_ = true;
    float tabWidth_ = 28;
    size_t staleCount_ = 0;
    size_t staleCursor_ = 0;
    mutable std::vector<const FontCache::Entry*> entries_;
    // Reused for measuring, so that appending allocates nothing for the layout.
    mutable std::string scratchText_;
    mutable std::vector<Line> scratchLines_;
    mutable std::vector<TextStore::Run> scratchRuns_;
};
