/*
 * Keeps an index of paragraph starts, tops and heights over a TextStore, and works out visual
 * lines, caret positions and hit offsets from font advances on demand. After an edit the index is
 * corrected from the first touched paragraph on, so the store must already hold the new text when
 * TextChanged is called. Reading takes another path: Layout gives a wrapped copy of one paragraph,
 * and Pieces, XOf and OffsetAtX work on one of its lines.
 */
#include "TextLayout.h"

#include <algorithm>
#include <cmath>

#include "Utf8Walk.h"

namespace {

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Japanese line-breaking rules: these never begin a line... (sorted, for a binary search)
constexpr char32_t kClosing[] = {
    U'!',  U')',  U',',  U'.',  U':',  U';',  U'?',  U']',  U'}',  U'‥',  U'…',  U'、',
    U'。', U'々', U'〉', U'》', U'」', U'』', U'】', U'〕', U'〗', U'〙', U'ぁ', U'ぃ',
    U'ぅ', U'ぇ', U'ぉ', U'っ', U'ゃ', U'ゅ', U'ょ', U'ゎ', U'゛', U'゜', U'ァ', U'ィ',
    U'ゥ', U'ェ', U'ォ', U'ッ', U'ャ', U'ュ', U'ョ', U'ヮ', U'ヵ', U'ヶ', U'・', U'ー',
    U'！', U'）', U'，', U'．', U'：', U'；', U'？', U'］', U'｝'};

// ...and these never end one.
constexpr char32_t kOpening[] = {U'(',  U'[',  U'{',  U'〈', U'《', U'「', U'『',
                                 U'【', U'〔', U'〖', U'〘', U'（', U'［', U'｛'};

// The search needs kClosing in code point order, so a new character must go in at its sorted
// place; the same holds for kOpening.
bool NoBreakBefore(char32_t c) {
    return std::binary_search(std::begin(kClosing), std::end(kClosing), c);
}

bool NoBreakAfter(char32_t c) {
    return std::binary_search(std::begin(kOpening), std::end(kOpening), c);
}

bool IsSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\u3000';
}

// A break falls after spaces, not before them: "ab  cd" can break only before the c. Next to a
// wide character no space is needed, but the two lists can still forbid it: 漢 and 字 may part, 漢
// and 。 may not.
bool BreakBetween(char32_t before, char32_t after) {
    bool opportunity = IsSpace(before) || IsWide(before) || IsWide(after);
    if (!opportunity || IsSpace(after))
        return false;
    return !NoBreakBefore(after) && !NoBreakAfter(before);
}

bool Invisible(char32_t c) {
    return c < 0x20 || c == 0x7F;
}

} // namespace

// Begins with one paragraph that runs to the end of the store. Later edits never erase paragraph
// 0, so paragraphs_.back() always has something to return.
TextLayout::TextLayout(const TextStore& store) : store_(store) {
    paragraphs_.push_back(Index{0, 0, 0});
    paragraphs_[0].height = MeasureHeight(0);
}

bool TextLayout::SetWidth(float width) {
    width = std::max(width, 1.0f);
    if (width == width_)
        return false;
    width_ = width;
    // Without wrapping the width changes no line, so it is only stored and the answer is false;
    // SetWrap lays out with it later.
    if (wrap_)
        RelayoutAll();
    return wrap_;
}

bool TextLayout::SetWrap(bool wrap) {
    if (wrap == wrap_)
        return false;
    wrap_ = wrap;
    RelayoutAll();
    return true;
}

bool TextLayout::SetTabWidth(float tabWidth) {
    if (tabWidth == tabWidth_)
        return false;
    tabWidth_ = tabWidth;
    RelayoutAll();
    return true;
}

// Remembers the font entry of each style number. Nothing here clears entries_, so a number must
// keep its font and the entry must stay where it is.
const FontCache::Entry& TextLayout::EntryFor(uint16 style) const {
    if (style >= entries_.size())
        entries_.resize(size_t(store_.CountStyles()), nullptr);
    if (entries_[style] == nullptr)
        entries_[style] = &FontCache::Lookup(store_.Style(style).font);
    return *entries_[style];
}

// Goes to the next stop strictly right of x: with stops every 28, x = 30 gives 56 - 30 = 26, and x
// = 28 gives a full 28, so a tab on a stop still moves.
float TextLayout::TabAdvance(float x) const {
    float tab = tabWidth_ > 0 ? tabWidth_ : 1;
    float next = (std::floor(x / tab) + 1) * tab;
    return next - x;
}

int32 TextLayout::ParagraphEnd(size_t p) const {
    return p + 1 < paragraphs_.size() ? paragraphs_[p + 1].start : store_.Length();
}

// Finds the first paragraph that starts after offset and steps back one. With starts 0, 5 and 9,
// offset 5 searches for a start of at least 6, finds index 2 and returns 1.
size_t TextLayout::ParagraphAt(int32 offset) const {
    size_t i =
        paragraphs_.lower_bound(offset + 1, [](const Index& e, int32 k) { return e.start < k; });
    return i == 0 ? 0 : i - 1;
}

size_t TextLayout::ParagraphAtY(float y) const {
    size_t i =
        paragraphs_.lower_bound(double(y), [](const Index& e, double k) { return e.top <= k; });
    return i == 0 ? 0 : i - 1;
}

float TextLayout::Height() const {
    const Index& last = paragraphs_.back();
    return float(last.top) + HeightOf(last);
}

// The style at the offsets of one paragraph, walking its runs forward; with no runs, the one
// style the paragraph has. A small value: each walk over the text has its own.
class TextLayout::RunCursor {
public:
    // Keeps a bare pointer into runs, so the vector must outlive the cursor and not be refilled
    // meanwhile.
    RunCursor(const std::vector<TextStore::Run>& runs, int32 start, uint16 only)
        : runs_(runs.data()), count_(runs.size()), start_(start), only_(only) {}

    // Offsets relative to the paragraph, never smaller than the one asked before.
    uint16 StyleAt(int32 offset) {
        while (run_ + 1 < count_ && runs_[run_ + 1].offset - start_ <= offset)
            run_++;
        return count_ == 0 ? only_ : runs_[run_].style;
    }
    // The same runs from the paragraph's start.
    RunCursor FromStart() const {
        RunCursor again = *this;
        again.run_ = 0;
        return again;
    }

private:
    const TextStore::Run* runs_;
    size_t count_;
    int32 start_;
    uint16 only_;
    size_t run_ = 0;
};

namespace {

// The tallest font of a line.
struct LineMetrics {
    float ascent = 0;
    float descent = 0;
    float leading = 0;

    void Take(const FontCache::Entry& e) {
        ascent = std::max(ascent, e.ascent);
        descent = std::max(descent, e.descent);
        leading = std::max(leading, e.leading);
    }
};

} // namespace

void TextLayout::Wrap(const std::string& text, int32 start, std::vector<Line>* lines,
                      bool measureNew) const {
    lines->clear();
    std::vector<TextStore::Run>& runs = scratchRuns_;
    store_.RunsInto(start, start + int32(text.size()), &runs);
    if (measureNew)
        MeasureNew(text, start, runs);
    RunCursor styles(runs, start, runs.empty() ? store_.StyleAt(start) : runs[0].style);
    BreakLines(text, styles, lines);
    SetHeights(text, start, runs, lines);
}

void TextLayout::MeasureNew(const std::string& text, int32 start,
                            const std::vector<TextStore::Run>& runs) const {
    if (runs.empty()) {
        EntryFor(store_.StyleAt(start)).Measure(text.data(), int32(text.size()));
        return;
    }
    const int32 end = start + int32(text.size());
    for (size_t k = 0; k < runs.size(); k++) {
        int32 from = std::max(runs[k].offset, start);
        int32 to = k + 1 < runs.size() ? std::min(runs[k + 1].offset, end) : end;
        if (from < to)
            EntryFor(runs[k].style).Measure(text.data() + (from - start), to - from);
    }
}

// Inline: it runs for every character laid out.
inline float TextLayout::Advance(char32_t c, int32 offset, float x, RunCursor& styles) const {
    if (c == U'\t')
        return TabAdvance(x);
    return Invisible(c) ? 0.0f : EntryFor(styles.StyleAt(offset)).Advance(c);
}

void TextLayout::BreakLines(const std::string& text, RunCursor styles,
                            std::vector<Line>* lines) const {
    int32 length = int32(text.size());
    // The newline takes no part in breaking or width, but the last line's end still includes it.
    // Empty text also yields one line, which LineFor and OffsetAtX rely on.
    int32 content = length > 0 && text.back() == '\n' ? length - 1 : length;
    int32 lineStart = 0;
    float x = 0;
    int32 lastBreak = -1;
    float xAtBreak = 0;
    char32_t previous = 0;
    for (Utf8Walk walk(text.data(), content); !walk.Done(); walk.Next()) {
        int32 i = walk.Offset();
        char32_t c = walk.Code();
        float w = Advance(c, i, x, styles);
        if (i > lineStart && BreakBetween(previous, c)) {
            lastBreak = i;
            xAtBreak = x;
        }
        // A space does not force a break, it hangs past the width. With characters 10 wide and a
        // width of 100, "aaaa bbbbbbb" overflows at offset 10: the line ends at lastBreak 5 with
        // width 50, and the five b's already passed give x = 50 on the next line.
        if (wrap_ && i > lineStart && x + w > width_ && !IsSpace(c)) {
            // With no break chance on the line, a long word is cut right before the character that
            // does not fit.
            int32 breakAt = lastBreak > lineStart ? lastBreak : i;
            lines->push_back(
                Line{lineStart, breakAt, 0, 0, 0, breakAt == lastBreak ? xAtBreak : x});
            lineStart = breakAt;
            lastBreak = -1;
            // Measured anew rather than subtracted, because a tab's advance depends on where it
            // stands in the line. The cursor restarts because StyleAt cannot go back.
            x = MeasureFrom(text, breakAt, i, styles.FromStart());
            w = Advance(c, i, x, styles);
        }
        x += w;
        previous = c;
    }
    lines->push_back(Line{lineStart, length, 0, 0, 0, x});
}

float TextLayout::MeasureFrom(const std::string& text, int32 from, int32 to,
                              RunCursor styles) const {
    float x = 0;
    for (Utf8Walk walk(text.data() + from, to - from); !walk.Done(); walk.Next())
        x += Advance(walk.Code(), from + walk.Offset(), x, styles);
    return x;
}

void TextLayout::SetHeights(const std::string& text, int32 start,
                            const std::vector<TextStore::Run>& runs,
                            std::vector<Line>* lines) const {
    float top = 0;
    size_t run = 0;
    for (Line& line : *lines) {
        SetLineHeight(text, start, runs, &run, &line);
        line.top = top;
        top += line.height;
    }
}

void TextLayout::SetLineHeight(const std::string& text, int32 start,
                               const std::vector<TextStore::Run>& runs, size_t* run,
                               Line* line) const {
    LineMetrics metrics;
    int32 from = line->start;
    int32 to = line->end;
    // The newline's own style does not make a line taller, unless the newline is all the line
    // holds.
    if (to > from && text[size_t(to - 1)] == '\n' && to - 1 > from)
        to--;
    if (to > from && !runs.empty()) {
        while (*run + 1 < runs.size() && runs[*run + 1].offset - start <= from)
            (*run)++;
        // Looks ahead with its own k: the last run may continue on the next line, so *run must not
        // move past it.
        for (size_t k = *run; k < runs.size() && runs[k].offset - start < to; k++)
            metrics.Take(EntryFor(runs[k].style));
    } else {
        // An empty line looks like the character before it.
        metrics.Take(
            EntryFor(start + from > 0 ? store_.StyleAt(start + from - 1) : store_.StyleAt(0)));
    }
    line->ascent = metrics.ascent;
    line->height = metrics.ascent + metrics.descent + metrics.leading;
}

// Returns a copy that the next edit outdates. It leaves the index alone, so a stale paragraph's
// lines may add up to another height than ParagraphHeight gives until it is freshened.
TextLayout::Paragraph TextLayout::Layout(size_t p) const {
    Paragraph para;
    para.index = p;
    para.start = ParagraphStart(p);
    para.top = ParagraphTop(p);
    para.text = store_.Substring(para.start, ParagraphEnd(p));
    Wrap(para.text, para.start, &para.lines);
    return para;
}

float TextLayout::MeasureHeight(size_t p) const {
    int32 start = ParagraphStart(p);
    store_.SubstringInto(start, ParagraphEnd(p), &scratchText_);
    // New text comes here first: the characters the fonts have not met yet are measured
    // together.
    Wrap(scratchText_, start, &scratchLines_, true);
    float height = 0;
    for (const Line& line : scratchLines_)
        height += line.height;
    return height;
}

// Relies on the top and height just before from, and visits everything after it; callers that
// measure several paragraphs therefore call it once per batch, with the first changed index.
void TextLayout::RecomputeTops(size_t from) {
    double top = from == 0 ? 0 : paragraphs_[from - 1].top + HeightOf(paragraphs_[from - 1]);
    for (size_t i = from; i < paragraphs_.size(); i++) {
        paragraphs_[i].top = top;
        top += HeightOf(paragraphs_[i]);
    }
}

void TextLayout::MarkAllStale() {
    for (size_t i = 0; i < paragraphs_.size(); i++) {
        // A height already negative stays as it is. Zero cannot pass a test for < 0 when negated,
        // so it becomes -0.5, an estimate of half a unit.
        if (paragraphs_[i].height > 0)
            paragraphs_[i].height = -paragraphs_[i].height;
        else if (paragraphs_[i].height == 0)
            paragraphs_[i].height = -0.5f;
    }
    staleCount_ = paragraphs_.size();
    staleCursor_ = 0;
}

// The result only says whether the height differs from the estimate; the paragraph counts as fresh
// either way. On true the caller must run RecomputeTops, since the tops below are then wrong.
bool TextLayout::FreshenParagraph(size_t p) {
    Index& e = paragraphs_[p];
    if (e.height >= 0)
        return false;
    float old = -e.height;
    e.height = MeasureHeight(p);
    staleCount_--;
    return e.height != old;
}

bool TextLayout::FreshenAt(int32 offset) {
    size_t p = ParagraphAt(offset);
    if (!FreshenParagraph(p))
        return false;
    RecomputeTops(p);
    return true;
}

bool TextLayout::FreshenRange(float y0, float y1) {
    bool changed = false;
    // Measuring moves what follows, so look again until the range holds no stale paragraph.
    for (int round = 0; round < 8 && staleCount_ > 0; round++) {
        size_t first = SIZE_MAX;
        for (size_t p = ParagraphAtY(std::max(0.0f, y0)); p < paragraphs_.size(); p++) {
            if (paragraphs_[p].top > y1)
                break;
            if (FreshenParagraph(p))
                first = std::min(first, p);
        }
        if (first == SIZE_MAX)
            break;
        RecomputeTops(first);
        changed = true;
    }
    return changed;
}

bool TextLayout::RelayoutSome(size_t budget) {
    size_t first = SIZE_MAX;
    size_t done = 0;
    size_t scanned = 0;
    // budget counts paragraphs measured, while scanned stops the loop after one pass over the
    // index. The cursor wraps round and is kept between calls, so the next slice goes on where
    // this one stopped.
    while (staleCount_ > 0 && done < budget && scanned < paragraphs_.size()) {
        if (staleCursor_ >= paragraphs_.size())
            staleCursor_ = 0;
        size_t p = staleCursor_++;
        scanned++;
        if (paragraphs_[p].height >= 0)
            continue;
        done++;
        if (FreshenParagraph(p))
            first = std::min(first, p);
    }
    if (first != SIZE_MAX)
        RecomputeTops(first);
    return staleCount_ > 0;
}

// On entry the index has the old offsets and the store the new text. Inserting "x\ny" at 1 in
// "ab\ncd" gives delta 3: the paragraph at 3 moves to 6, the region is 0 to 6, the newline at 2
// adds a paragraph at 3, and the one at 5 adds none, as its paragraph exists.
void TextLayout::TextChanged(int32 start, int32 oldEnd, int32 newEnd) {
    int32 delta = newEnd - oldEnd;
    size_t p0 = ParagraphAt(start);
    size_t p1 = ParagraphAt(oldEnd);
    // The old end of what is laid out again, moved to the new text.
    int32 oldRegionEnd = p1 + 1 < paragraphs_.size() ? paragraphs_[p1 + 1].start : -1;
    for (size_t i = p0; i <= p1; i++)
        if (paragraphs_[i].height < 0)
            staleCount_--;
    paragraphs_.erase(p0 + 1, p1 + 1);
    for (size_t i = p0 + 1; i < paragraphs_.size(); i++)
        paragraphs_[i].start += delta;
    int32 regionEnd = oldRegionEnd >= 0 ? oldRegionEnd + delta : store_.Length();

    // New paragraphs begin after every newline in the region.
    size_t at = p0 + 1;
    int32 from = paragraphs_[p0].start;
    size_t added = 0;
    while (true) {
        int32 nl = store_.Find('\n', from, regionEnd);
        if (nl >= regionEnd)
            break;
        // At the end of the whole text a final newline does open an empty paragraph; elsewhere the
        // one after the region is already there.
        if (nl + 1 < regionEnd || oldRegionEnd < 0) {
            Index e{0, nl + 1, 0};
            if (at + added == paragraphs_.size())
                paragraphs_.push_back(e);
            else
                paragraphs_.insert(at + added, e);
            added++;
        }
        from = nl + 1;
    }
    for (size_t i = p0; i <= p0 + added; i++)
        paragraphs_[i].height = MeasureHeight(i);
    // Numbers after p0 may have shifted, so the cursor falls back to p0, which still means the
    // same paragraph.
    if (staleCursor_ > p0)
        staleCursor_ = p0;
    RecomputeTops(p0);
}

void TextLayout::StylesChanged(int32 start, int32 finish) {
    size_t p0 = ParagraphAt(start);
    // finish is exclusive: with paragraphs at 0 and 5, the range 0 to 5 must look up 4 and leave
    // the second one alone.
    size_t p1 = ParagraphAt(std::max(start, finish - 1));
    if (p1 - p0 >= kEagerLimit) {
        RelayoutAll();
        return;
    }
    for (size_t i = p0; i <= p1 && i < paragraphs_.size(); i++) {
        if (paragraphs_[i].height < 0)
            staleCount_--;
        paragraphs_[i].height = MeasureHeight(i);
    }
    RecomputeTops(p0);
}

void TextLayout::RelayoutAll() {
    if (paragraphs_.size() > kEagerLimit) {
        MarkAllStale();
        return;
    }
    for (size_t i = 0; i < paragraphs_.size(); i++)
        paragraphs_[i].height = MeasureHeight(i);
    staleCount_ = 0;
    RecomputeTops(0);
}

size_t TextLayout::LineFor(const Paragraph& para, int32 offset) {
    for (size_t i = 0; i + 1 < para.lines.size(); i++)
        if (offset < para.lines[i].end)
            return i;
    return para.lines.size() - 1;
}

std::vector<TextLayout::Piece> TextLayout::Pieces(const Paragraph& para, const Line& line) const {
    std::vector<Piece> pieces;
    std::vector<TextStore::Run> runs =
        store_.RunsIn(para.start + line.start, para.start + std::max(line.end, line.start + 1));
    size_t run = 0;
    float x = 0;
    Piece current{line.start, line.start, 0, 0, 0, true};
    bool open = false;
    int32 end = line.end;
    for (Utf8Walk walk(para.text.data() + line.start, end - line.start); !walk.Done();
         walk.Next()) {
        int32 i = line.start + walk.Offset();
        while (run + 1 < runs.size() && runs[run + 1].offset - para.start <= i)
            run++;
        uint16 style = runs.empty() ? store_.StyleAt(para.start + i) : runs[run].style;
        char32_t c = walk.Code();
        bool visible = !Invisible(c);
        float w = c == U'\t' ? TabAdvance(x) : visible ? EntryFor(style).Advance(c) : 0;
        // An invisible character closes the piece before it and then its own, so it stands alone:
        // "ab\tc" with characters 10 wide and tabs of 28 gives ab at 0, the tab at 20 with width
        // 8, and c at 28.
        if (open && (!visible || !current.visible || current.style != style)) {
            pieces.push_back(current);
            open = false;
        }
        if (!open) {
            current = Piece{i, i, x, 0, style, visible};
            open = true;
        }
        current.end = i + walk.Size();
        current.width += w;
        x += w;
    }
    if (open)
        pieces.push_back(current);
    return pieces;
}

float TextLayout::XOf(const Paragraph& para, const Line& line, int32 offset) const {
    float x = 0;
    for (const Piece& piece : Pieces(para, line)) {
        if (offset >= piece.end) {
            x = piece.x + piece.width;
            continue;
        }
        if (offset <= piece.start)
            return piece.x;
        if (!piece.visible)
            return piece.x;
        const FontCache::Entry& e = EntryFor(piece.style);
        float px = piece.x;
        for (Utf8Walk walk(para.text.data() + piece.start, offset - piece.start); !walk.Done();
             walk.Next())
            px += e.Advance(walk.Code());
        return px;
    }
    return x;
}

int32 TextLayout::OffsetAtX(const Paragraph& para, const Line& line, float x) const {
    // The last line ends before its newline: the caret never goes past it.
    int32 lastOffset = line.end;
    // Compares addresses, so line must be an element of para.lines itself, not a copy.
    bool lastLine = &line == &para.lines.back();
    if (lastLine && lastOffset > line.start && para.text[size_t(lastOffset - 1)] == '\n')
        lastOffset--;
    else if (!lastLine && lastOffset > line.start) {
        // A wrapped line's end is the next line's start; stay before it.
        int32 back = lastOffset - 1;
        // Steps back to the first byte of the last character, so the result does not split a UTF-8
        // sequence.
        while (back > line.start && Utf8Walk::IsContinuation(uint8(para.text[size_t(back)])))
            back--;
        lastOffset = back;
    }
    for (const Piece& piece : Pieces(para, line)) {
        if (x >= piece.x + piece.width)
            continue;
        if (!piece.visible) {
            int32 at = x < piece.x + piece.width / 2 ? piece.start : piece.end;
            return std::min(at, lastOffset);
        }
        const FontCache::Entry& e = EntryFor(piece.style);
        float px = piece.x;
        for (Utf8Walk walk(para.text.data() + piece.start, piece.end - piece.start); !walk.Done();
             walk.Next()) {
            float w = e.Advance(walk.Code());
            // The nearer edge wins: for a character 10 wide at 20, x = 24 gives the offset before
            // it and x = 25 the one after. On a wrapped line's last character, lastOffset holds
            // both to its start.
            if (x < px + w / 2)
                return std::min(piece.start + walk.Offset(), lastOffset);
            px += w;
        }
        return std::min(piece.end, lastOffset);
    }
    return lastOffset;
}
