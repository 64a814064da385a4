/*
 * Draws a scrolling list of text rows of equal height and handles selection and double clicks. A
 * row's place is its index times the row height, so drawing, hit testing and scrolling all depend
 * on the height measured from the font. Whatever changes the rows, the font or the view's size
 * must refit the scroll bar, and where the content may have become shorter the position is clamped
 * again. The selection is an index, shifted as rows come and go above it. The methods that change
 * the rows or the selection need the window locked.
 */
#include <interface/ListView.h>

#include <algorithm>
#include <cmath>

#include <interface/ScrollBar.h>
#include <interface/Window.h>

namespace {

constexpr float kTextInset = 3;

} // namespace

BListView::BListView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags) {
    MeasureRows();
}

BListView::~BListView() = default;

void BListView::SetFont(const BFont* font, uint32 mask) {
    BView::SetFont(font, mask);
    MeasureRows();
    UpdateScrollBar();
    Invalidate();
}

void BListView::MeasureRows() {
    font_height height;
    GetFontHeight(&height);
    ascent_ = std::ceil(height.ascent);
    // Rounding up to whole units keeps rows on pixel edges, and one more unit separates them:
    // ascent 10.2, descent 2.9 and leading 0.4 make 13.5, hence a height of 15. The lower bound of
    // 1 keeps the divisions by the row height valid.
    rowHeight_ = std::max(1.0f, std::ceil(height.ascent + height.descent + height.leading) + 1);
}

void BListView::Draw(BRect updateRect) {
    const BRect bounds = Bounds();
    const rgb_color background = ViewColor();
    const rgb_color text = HighColor();
    const int32 first = std::max<int32>(0, int32(std::floor(updateRect.top / rowHeight_)));
    // For an empty list this is -1, so the loop does not run.
    const int32 last = std::min<int32>(CountItems() - 1, int32(updateRect.bottom / rowHeight_));
    for (int32 i = first; i <= last; ++i) {
        const float top = float(i) * rowHeight_;
        const BRect row(bounds.left, top, bounds.right, top + rowHeight_ - 1);
        if (i == selected_) {
            SetHighColor(selectionColor_);
            FillRect(row);
        }
        SetHighColor(text);
        SetLowColor(i == selected_ ? selectionColor_ : background);
        const std::string& item = items_[size_t(i)];
        DrawString(item.c_str(), int32(item.size()), BPoint(kTextInset, top + ascent_));
    }
    // The high colour doubles as the list's text colour and is read at the start of the next Draw,
    // so it must not be left at the selection colour.
    SetHighColor(text);
}

int32 BListView::IndexAt(BPoint where) const {
    if (where.y < 0)
        return -1;
    const int32 index = int32(where.y / rowHeight_);
    return index < CountItems() ? index : -1;
}

void BListView::MouseDown(BPoint where) {
    const int32 index = IndexAt(where);
    // A click below the last row gives -1 and so clears the selection.
    Select(index);
    BWindow* window = Window();
    if (index < 0 || window == nullptr || invocation_ == nullptr)
        return;
    const BMessage* current = window->CurrentMessage();
    if (current == nullptr || current->GetInt32("clicks", 1) != 2)
        return;
    // The index and text go into a copy, so the stored message does not gather fields from one
    // double click to the next.
    BMessage copy(*invocation_);
    copy.AddInt32("index", index);
    copy.AddString("text", items_[size_t(index)]);
    window->PostMessage(&copy, window);
}

void BListView::FrameResized(float, float) {
    UpdateScrollBar();
    // Scrolling to the current position looks idle but runs the clamp in ScrollTo, which pulls the
    // view back when it has grown past the end of the rows.
    ScrollTo(Bounds().LeftTop());
}

void BListView::ScrollTo(BPoint where) {
    const float content = float(CountItems()) * rowHeight_;
    // A rectangle's height is one less than the pixels it covers: 20 rows of 15 in a view of
    // height 99 give 300 - 100 = 200 as the furthest position.
    const float maxY = std::max(0.0f, content - (Bounds().Height() + 1));
    BView::ScrollTo(BPoint(0, std::round(std::clamp(where.y, 0.0f, maxY))));
}

void BListView::SetItems(std::vector<std::string> items) {
    AssertLocked();
    items_ = std::move(items);
    selected_ = -1;
    UpdateScrollBar();
    ScrollTo(Bounds().LeftTop());
    Invalidate();
}

void BListView::InsertItem(int32 index, std::string text) {
    AssertLocked();
    index = std::clamp(index, 0, CountItems());
    items_.insert(items_.begin() + index, std::move(text));
    // A row put in at or above the selected one pushes it down, so the selection stays on the same
    // text.
    if (selected_ >= index)
        ++selected_;
    UpdateScrollBar();
    InvalidateFrom(index);
}

void BListView::RemoveItem(int32 index) {
    AssertLocked();
    if (index < 0 || index >= CountItems())
        return;
    items_.erase(items_.begin() + index);
    if (selected_ == index)
        selected_ = -1;
    else if (selected_ > index)
        --selected_;
    UpdateScrollBar();
    // The last row's place is cleared too.
    InvalidateFrom(index);
    ScrollTo(Bounds().LeftTop());
}

void BListView::Select(int32 index) {
    AssertLocked();
    if (index == selected_)
        return;
    // Everything from the upper of the old and new rows down is redrawn, which covers both. When
    // either is -1, that means from the first row.
    InvalidateFrom(std::max(0, std::min(index, selected_)));
    selected_ = index;
}

void BListView::SetInvocationMessage(BMessage* message) {
    // Takes ownership and deletes the message set before.
    invocation_.reset(message);
}

void BListView::InvalidateFrom(int32 index) {
    BRect bounds = Bounds();
    const float top = float(index) * rowHeight_;
    if (top > bounds.bottom)
        return;
    bounds.top = std::max(bounds.top, top);
    Invalidate(bounds);
}

void BListView::UpdateScrollBar() {
    BScrollBar* bar = ScrollBar(B_VERTICAL);
    if (bar == nullptr)
        return;
    const float visible = Bounds().Height() + 1;
    const float content = float(CountItems()) * rowHeight_;
    bar->SetRange(0, std::max(0.0f, content - visible));
    bar->SetProportion(content > 0 ? std::min(1.0f, visible / content) : 1.0f);
    // A page step is one row less than the view, so a row stays in sight across the step; it is
    // never smaller than a single row.
    bar->SetSteps(rowHeight_, std::max(rowHeight_, visible - rowHeight_));
}
