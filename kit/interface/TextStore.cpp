/*
 * Keeps a text as a list of byte blocks with a parallel list of their start offsets, and its
 * styles as sorted runs that hold numbers into a style table. An offset is turned into a block or
 * a run by binary search, so the block starts and run offsets must stay ascending and agree with
 * length_. Insert and Erase change the bytes first, then length_, then the runs, since the run
 * code works with the new length. Neighbouring runs of equal style are joined after a change, and
 * an empty text has no runs.
 */
#include "TextStore.h"

#include <algorithm>
#include <cstring>

// Entry 0 must exist from the start: lastStyle_ and defaultStyle_ both begin at 0, and StyleIndex
// reads styles_[lastStyle_] before it looks at anything else.
TextStore::TextStore() {
    styles_.push_back({BFont(), rgb_color{0, 0, 0, 255}});
}

size_t TextStore::BlockAt(int32 offset) const {
    // The last block whose start is at or before offset.
    auto it = std::upper_bound(blockStarts_.begin(), blockStarts_.end(), offset);
    // With starts 0, 4096 and 8192, offset 4096 gives block 1 and offset 4095 gives block 0. An
    // offset equal to length_ gives the last block. The 0 returned for an empty list is no usable
    // index, so callers first make sure that there are bytes.
    return it == blockStarts_.begin() ? 0 : size_t(it - blockStarts_.begin()) - 1;
}

// A block may grow to twice kBlock before it is cut, so small insertions in the middle seldom
// split. One of 10000 bytes becomes pieces of 4096, 4096 and 1808.
void TextStore::SplitBlock(size_t index) {
    std::string& block = blocks_[index];
    if (int32(block.size()) <= 2 * kBlock)
        return;
    std::vector<std::string> pieces;
    for (size_t at = 0; at < block.size(); at += kBlock) {
        std::string piece;
        // Full capacity even for a short last piece, which later appends may fill up without
        // reallocating.
        piece.reserve(kBlock);
        piece.append(block, at, kBlock);
        pieces.push_back(std::move(piece));
    }
    int32 start = blockStarts_[index];
    std::vector<int32> starts;
    for (const auto& piece : pieces) {
        starts.push_back(start);
        start += int32(piece.size());
    }
    // Ends the life of the reference `block`; from here on only the pieces hold the bytes.
    blocks_.erase(blocks_.begin() + long(index));
    blockStarts_.erase(blockStarts_.begin() + long(index));
    blocks_.insert(blocks_.begin() + long(index), std::make_move_iterator(pieces.begin()),
                   std::make_move_iterator(pieces.end()));
    blockStarts_.insert(blockStarts_.begin() + long(index), starts.begin(), starts.end());
}

void TextStore::Insert(int32 offset, const char* text, int32 length, uint16 style) {
    if (length <= 0)
        return;
    offset = std::clamp(offset, 0, length_);
    if (offset == length_) {
        // Appending: fill the last block, then start new ones of the block size.
        int32 done = 0;
        while (done < length) {
            // The last block can hold more than kBlock bytes after an insertion inside it, hence
            // >= here; otherwise room below would be negative.
            if (blocks_.empty() || int32(blocks_.back().size()) >= kBlock) {
                blocks_.emplace_back();
                blocks_.back().reserve(kBlock);
                // length_ still has its old value during the loop, so length_ + done is where the
                // new block starts.
                blockStarts_.push_back(length_ + done);
            }
            std::string& last = blocks_.back();
            int32 room = kBlock - int32(last.size());
            int32 n = std::min(room, length - done);
            last.append(text + done, size_t(n));
            done += n;
        }
    } else {
        size_t b = BlockAt(offset);
        blocks_[b].insert(size_t(offset - blockStarts_[b]), text, size_t(length));
        // Later starts move before the split, because SplitBlock computes only the starts of the
        // pieces it makes and leaves those after them as they are.
        for (size_t i = b + 1; i < blockStarts_.size(); i++)
            blockStarts_[i] += length;
        SplitBlock(b);
    }
    int32 oldLength = length_;
    length_ += length;

    // Runs starting after the insertion point move along, so that the bytes after it keep
    // their style; then the new bytes get theirs.
    if (offset < oldLength)
        ShiftRuns(FirstRunFrom(offset + 1), length);
    // Needs the new length_, since SetStyle clamps to it. With runs at 0 and 10 and 3 bytes
    // inserted at 10, the run at 10 has stayed put; SetStyle replaces it with the new style and
    // starts its old style again at 13.
    SetStyle(offset, offset + length, style);
}

void TextStore::ShiftRuns(size_t from, int32 delta) {
    for (size_t i = from; i < runs_.size(); i++)
        runs_[i].offset += delta;
}

void TextStore::Erase(int32 start, int32 finish) {
    start = std::clamp(start, 0, length_);
    finish = std::clamp(finish, start, length_);
    int32 n = finish - start;
    if (n == 0)
        return;
    // Read while the runs still describe the old text; the run that holds this style may be
    // removed below.
    uint16 styleAfter = finish < length_ ? StyleAt(finish) : 0;

    const size_t touched = BlockAt(start);
    size_t b = touched;
    int32 left = n;
    int32 at = start - blockStarts_[b];
    // The blocks emptied lie together; they go in one step, so that dropping the oldest
    // lines of a long log moves the blocks after them once.
    size_t emptyFrom = blocks_.size();
    size_t emptyTo = emptyFrom;
    while (left > 0) {
        std::string& block = blocks_[b];
        int32 take = std::min(left, int32(block.size()) - at);
        block.erase(size_t(at), size_t(take));
        left -= take;
        // Only the first and last touched blocks can keep bytes, as those between are taken whole.
        // That is why the emptied ones form a single range.
        if (block.empty()) {
            emptyFrom = std::min(emptyFrom, b);
            emptyTo = b + 1;
        }
        b++;
        at = 0;
    }
    if (emptyFrom < emptyTo) {
        blocks_.erase(blocks_.begin() + long(emptyFrom), blocks_.begin() + long(emptyTo));
        blockStarts_.erase(blockStarts_.begin() + long(emptyFrom),
                           blockStarts_.begin() + long(emptyTo));
    }
    // Blocks before the first touched one keep their starts.
    int32 pos = touched > 0 ? blockStarts_[touched - 1] + int32(blocks_[touched - 1].size()) : 0;
    for (size_t i = touched; i < blocks_.size(); i++) {
        blockStarts_[i] = pos;
        pos += int32(blocks_[i].size());
    }
    length_ -= n;

    // Runs inside the erased range go; later ones move back; the bytes that followed keep
    // their style.
    size_t lo = FirstRunFrom(start);
    // The run starting exactly at finish goes too, as its style is in styleAfter. With runs at 0,
    // 5, 8 and 12 and [4, 8) erased, those at 5 and 8 go, the one at 12 moves to 8, and a new run
    // at 4 carries the style that began at 8.
    runs_.erase(lo, FirstRunFrom(finish + 1));
    ShiftRuns(lo, -n);
    if (length_ == 0) {
        runs_.clear();
        return;
    }
    // When the tail was erased no byte follows, and a run starting at length_ would cover nothing.
    if (start < length_) {
        runs_.insert(lo, Run{start, styleAfter});
        MergeRunsAround(lo);
    }
}

uint8 TextStore::ByteAt(int32 offset) const {
    if (offset < 0 || offset >= length_)
        return 0;
    size_t b = BlockAt(offset);
    return uint8(blocks_[b][size_t(offset - blockStarts_[b])]);
}

// Writes no terminating zero and does not report how much it copied: a range reaching past the end
// is cut short, so callers work out the length themselves.
void TextStore::Copy(int32 offset, int32 length, char* out) const {
    offset = std::clamp(offset, 0, length_);
    length = std::clamp(length, 0, length_ - offset);
    if (length == 0)
        return;
    size_t b = BlockAt(offset);
    int32 at = offset - blockStarts_[b];
    while (length > 0) {
        const std::string& block = blocks_[b];
        int32 take = std::min(length, int32(block.size()) - at);
        std::memcpy(out, block.data() + at, size_t(take));
        out += take;
        length -= take;
        b++;
        at = 0;
    }
}

std::string TextStore::Substring(int32 start, int32 finish) const {
    std::string s;
    SubstringInto(start, finish, &s);
    return s;
}

void TextStore::SubstringInto(int32 start, int32 finish, std::string* out) const {
    start = std::clamp(start, 0, length_);
    finish = std::clamp(finish, start, length_);
    out->resize(size_t(finish - start));
    Copy(start, finish - start, out->data());
}

namespace {

// Bytes of 0x80 and above pass unchanged, so characters beyond ASCII match only byte for byte.
char FoldASCII(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The first or last match of the needle in the piece, or npos.
size_t SearchPiece(const std::string& piece, std::string_view needle, bool last) {
    auto same = [](char a, char b) { return FoldASCII(a) == FoldASCII(b); };
    if (!last) {
        auto it = std::search(piece.begin(), piece.end(), needle.begin(), needle.end(), same);
        return it == piece.end() ? std::string::npos : size_t(it - piece.begin());
    }
    auto it = std::find_end(piece.begin(), piece.end(), needle.begin(), needle.end(), same);
    return it == piece.end() ? std::string::npos : size_t(it - piece.begin());
}

// The text is searched a piece at a time, each overlapping the next by the needle's length.
constexpr int32 kSearchPiece = 1 << 16;

} // namespace

int32 TextStore::FindCaseless(std::string_view needle, int32 from, bool forward) const {
    int32 n = int32(needle.size());
    if (n == 0 || n > length_)
        return -1;
    from = std::clamp(from, 0, length_);
    std::string piece;
    if (forward) {
        for (int32 at = from; at + n <= length_; at += kSearchPiece) {
            // The extra n - 1 bytes let a match start on the last byte of this piece and still
            // fit. For a needle of 3 the first piece is bytes 0 to 65537, so starts up to 65535
            // are found here and 65536 is left to the next piece.
            SubstringInto(at, std::min(length_, at + kSearchPiece + n - 1), &piece);
            size_t hit = SearchPiece(piece, needle, false);
            if (hit != std::string::npos)
                return at + int32(hit);
        }
        return -1;
    }
    // Matches that start before from; they may end after it.
    for (int32 end = from; end > 0; end -= kSearchPiece) {
        int32 start = std::max(0, end - kSearchPiece);
        SubstringInto(start, std::min(length_, end + n - 1), &piece);
        size_t hit = SearchPiece(piece, needle, true);
        if (hit != std::string::npos)
            return start + int32(hit);
    }
    return -1;
}

int32 TextStore::Find(char c, int32 start, int32 finish) const {
    start = std::clamp(start, 0, length_);
    finish = std::clamp(finish, start, length_);
    // Also covers an empty text, for which there is no block to look into.
    if (start == finish)
        return finish;
    size_t b = BlockAt(start);
    int32 at = start - blockStarts_[b];
    while (b < blocks_.size()) {
        const std::string& block = blocks_[b];
        int32 end = std::min(int32(block.size()), finish - blockStarts_[b]);
        if (end <= at)
            break;
        const void* hit = std::memchr(block.data() + at, c, size_t(end - at));
        if (hit != nullptr)
            return blockStarts_[b] + int32(static_cast<const char*>(hit) - block.data());
        b++;
        at = 0;
    }
    return finish;
}

// Tries the style found last before walking the table, since runs of calls tend to ask for the
// same one. Adding an entry can move the table, so a reference from Style() must not be held
// across this call.
uint16 TextStore::StyleIndex(const TextStyle& style) {
    const TextStyle& last = styles_[lastStyle_];
    if (last.color == style.color && last.font == style.font)
        return lastStyle_;
    for (size_t i = 0; i < styles_.size(); i++) {
        if (styles_[i].color == style.color && styles_[i].font == style.font) {
            lastStyle_ = uint16(i);
            return lastStyle_;
        }
    }
    // A full table answers with the style used last instead of growing. The highest number given
    // out is therefore 0xFFFE, which leaves 0xFFFF free as a marker for callers.
    if (styles_.size() >= 0xFFFF)
        return lastStyle_;
    styles_.push_back(style);
    lastStyle_ = uint16(styles_.size() - 1);
    return lastStyle_;
}

// FirstRunFrom(x + 1) is the first run starting after x; the callers use this to include or leave
// out a run that starts exactly at x.
size_t TextStore::FirstRunFrom(int32 offset) const {
    return runs_.lower_bound(offset, [](const Run& r, int32 k) { return r.offset < k; });
}

size_t TextStore::RunIndexAt(int32 offset) const {
    size_t i = FirstRunFrom(offset + 1);
    return i == 0 ? 0 : i - 1;
}

uint16 TextStore::StyleAt(int32 offset) const {
    if (runs_.empty())
        return defaultStyle_;
    if (offset >= length_)
        return runs_.back().style;
    return runs_[RunIndexAt(std::max(offset, 0))].style;
}

void TextStore::SetStyle(int32 start, int32 finish, uint16 style) {
    start = std::clamp(start, 0, length_);
    finish = std::clamp(finish, start, length_);
    if (start == finish)
        return;
    // Appending with the last run's style, or right after it: nothing or one run more.
    if (!runs_.empty() && start >= runs_.back().offset && finish == length_) {
        // The new bytes lie in the last run already, so typing on in one style adds no runs.
        if (runs_.back().style == style)
            return;
        if (runs_.back().offset == start) {
            runs_.back().style = style;
            MergeRunsAround(runs_.size() - 1);
        } else {
            runs_.push_back(Run{start, style});
        }
        return;
    }
    // Must be read before the runs inside the range are erased, as one of them may reach past
    // finish.
    uint16 after = finish < length_ ? StyleAt(finish) : 0;
    // Every run that starts inside [start, finish) goes; one starting at finish stays.
    size_t lo = FirstRunFrom(start);
    runs_.erase(lo, FirstRunFrom(finish));
    // Setting [3, 6) to C over runs 0:A and 10:B gives 0:A, 3:C, 6:A and 10:B; the run at 6 is
    // added because none started there.
    runs_.insert(lo, Run{start, style});
    if (finish < length_ && !(lo + 1 < runs_.size() && runs_[lo + 1].offset == finish))
        runs_.insert(lo + 1, Run{finish, after});
    // The later boundary goes first: joining at lo could remove a run and shift the index lo + 1.
    if (lo + 1 < runs_.size())
        MergeRunsAround(lo + 1);
    MergeRunsAround(lo);
}

void TextStore::RestyleRange(int32 start, int32 finish, const std::function<uint16(uint16)>& map) {
    start = std::clamp(start, 0, length_);
    finish = std::clamp(finish, start, length_);
    if (start == finish || runs_.empty())
        return;
    // Split the runs at both ends, so that the range is made of whole runs.
    auto split = [&](int32 at) {
        // The first run starts at 0 already, and no run may start at length_.
        if (at <= 0 || at >= length_)
            return;
        size_t i = RunIndexAt(at);
        if (runs_[i].offset != at)
            runs_.insert(i + 1, Run{at, runs_[i].style});
    };
    split(start);
    split(finish);
    size_t lo = FirstRunFrom(start);
    size_t hi = FirstRunFrom(finish);
    for (size_t i = lo; i < hi; i++)
        runs_[i].style = map(runs_[i].style);
    // One pass joins neighbours that now agree, from the run before the range to the one
    // after it, and moves the rest down.
    size_t from = lo > 0 ? lo - 1 : 0;
    // With styles A, B, C, D and the middle two mapped to A, the pass keeps the first A, skips
    // both mapped runs and moves D to index 1, leaving two runs.
    size_t last = std::min(hi, runs_.size() - 1);
    size_t write = from + 1;
    for (size_t read = from + 1; read < runs_.size(); read++) {
        if (read <= last && runs_[write - 1].style == runs_[read].style)
            continue;
        runs_[write++] = runs_[read];
    }
    runs_.resize_down(write);
}

// The following run is absorbed first, so that index still names the same run when it is compared
// with the one before. The earlier offset survives in both cases.
void TextStore::MergeRunsAround(size_t index) {
    // Joins the run with its neighbours when they have the same style.
    if (index + 1 < runs_.size() && runs_[index + 1].style == runs_[index].style)
        runs_.erase(index + 1, index + 2);
    if (index > 0 && index < runs_.size() && runs_[index - 1].style == runs_[index].style)
        runs_.erase(index, index + 1);
}

std::vector<TextStore::Run> TextStore::RunsIn(int32 start, int32 finish) const {
    std::vector<Run> out;
    RunsInto(start, finish, &out);
    return out;
}

void TextStore::RunsInto(int32 start, int32 finish, std::vector<Run>* out) const {
    out->clear();
    if (runs_.empty() || start >= finish)
        return;
    size_t i = RunIndexAt(start);
    // The first run is cut to begin at start, even when the stored one begins earlier.
    out->push_back(Run{start, runs_[i].style});
    for (i++; i < runs_.size() && runs_[i].offset < finish; i++)
        out->push_back(runs_[i]);
}

// Counts run storage, the spare and used room of both block lists, and unused capacity inside
// blocks. The style table is left out.
size_t TextStore::OverheadBytes() const {
    size_t bytes = runs_.BytesUsed() + blockStarts_.capacity() * sizeof(int32) +
                   blocks_.capacity() * sizeof(std::string);
    for (const auto& block : blocks_)
        bytes += block.capacity() - block.size();
    return bytes;
}
