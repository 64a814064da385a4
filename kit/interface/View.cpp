/*
 * Keeps a tree of views, each placed by a frame in its parent's coordinates and a scroll origin of
 * its own. Attaching a subtree first gives every view its window, then runs the attach hooks;
 * detaching runs the opposite hooks while the window is still set. Changes of place, size, colour
 * or font become invalid rectangles, converted to window coordinates and cut to what the ancestors
 * leave visible. Render later walks the same tree, lending each view a canvas just while its Draw
 * runs, so the drawing calls paint nothing at other times. Most calls that change a view expect
 * the window to be locked.
 */
#include <interface/View.h>

#include <algorithm>
#include <cstring>

#include <app/AppDefs.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>

#include "WindowCanvas.h"

// ApplyPattern compares a pattern's bytes with the two solid ones here, so a caller's own copy
// with equal bytes works as well; every other pattern counts as mixed.
const pattern B_SOLID_HIGH = {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
const pattern B_SOLID_LOW = {{0, 0, 0, 0, 0, 0, 0, 0}};
const pattern B_MIXED_COLORS = {{0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55, 0xaa, 0x55}};

namespace {

// How far an edge moves when its parent grows by delta, by the edge's two bits of the
// resizing mode.
float EdgeShift(uint32 rule, float delta) {
    // For delta 10 an edge moves by 10, 5 or 0. A view whose left edge stays and whose right edge
    // is kFar grows by 10; with both edges kFar it moves by 10 and keeps its width.
    switch (rule & 3) {
    case resizing_detail::kFar:
        return delta;
    case resizing_detail::kCentre:
        return delta / 2;
    default:
        return 0;
    }
}

} // namespace

// The view starts with no parent and no window; its flags and resizing mode matter once it is
// attached or its parent is resized.
BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : BHandler(name), frame_(frame), resizingMode_(resizingMode), flags_(flags) {}

// By now the subclass part is gone, so detaching here runs BView's own DetachedFromWindow. A
// subclass that relies on its override has to be removed from the tree before it is deleted. Its
// children are still whole at this point and get their own hooks.
BView::~BView() {
    if (parent_ != nullptr)
        parent_->RemoveChild(this);
    else if (window_ != nullptr)
        DetachFrom();
    // The bars point back at this view, so the link is cut before the children are deleted, in
    // case a bar outlives its target.
    if (verticalBar_ != nullptr)
        verticalBar_->target_ = nullptr;
    if (horizontalBar_ != nullptr)
        horizontalBar_->target_ = nullptr;
    // The view owns its children. Taking the list away and clearing parent_ first keeps each
    // child's destructor from calling RemoveChild on a parent that is half destroyed, and from
    // changing the list being walked.
    std::vector<BView*> children;
    children.swap(children_);
    for (BView* child : children) {
        child->parent_ = nullptr;
        child->SetNextHandler(nullptr);
        delete child;
    }
}

// A child that already has a parent is ignored, not moved; call RemoveSelf on it first.
void BView::AddChild(BView* child, BView* before) {
    AssertLocked();
    if (child == nullptr || child->parent_ != nullptr || child == this)
        return;
    // When before is null or is not a child of this view, find returns the end and the child is
    // appended, which also draws it last, over its siblings.
    auto at = std::find(children_.begin(), children_.end(), before);
    children_.insert(at, child);
    child->parent_ = this;
    child->SetNextHandler(this);
    // The order matters: the whole subtree knows its window before any hook runs, then
    // AttachedToWindow goes from parent to child, and AllAttached from child to parent.
    if (window_ != nullptr) {
        child->AttachTo(window_);
        child->CallAttached();
        child->CallAllAttached();
        child->Invalidate();
    }
}

// Ownership passes back to the caller: the child is unlinked but not deleted. Returns false when
// it is not a direct child.
bool BView::RemoveChild(BView* child) {
    AssertLocked();
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end())
        return false;
    if (window_ != nullptr) {
        // The child's area is invalidated in this view's coordinates, which is what its frame is
        // given in, so that whatever lay behind it is drawn again.
        Invalidate(child->Frame());
        child->DetachFrom();
    }
    // The hooks run by DetachFrom may have changed children_, which would make the earlier
    // iterator stale, so the child is looked up again.
    children_.erase(std::find(children_.begin(), children_.end(), child));
    child->parent_ = nullptr;
    child->SetNextHandler(nullptr);
    return true;
}

bool BView::RemoveSelf() {
    AssertLocked();
    return parent_ != nullptr && parent_->RemoveChild(this);
}

BView* BView::ChildAt(int32 index) const {
    if (index < 0 || size_t(index) >= children_.size())
        return nullptr;
    return children_[size_t(index)];
}

// Searches depth first, starting with this view itself, so the first match in child order wins
// when names repeat.
BView* BView::FindView(const char* name) const {
    if (name == nullptr)
        return nullptr;
    if (std::strcmp(Name(), name) == 0)
        return const_cast<BView*>(this);
    for (BView* child : children_)
        if (BView* found = child->FindView(name))
            return found;
    return nullptr;
}

void BView::AttachTo(BWindow* window) {
    window_ = window;
    window->AddHandler(this);
    // Only the root answers to the window directly; AddChild has already made the parent the next
    // handler of every other view.
    if (parent_ == nullptr)
        SetNextHandler(window);
    for (BView* child : children_)
        child->AttachTo(window);
}

void BView::CallAttached() {
    AttachedToWindow();
    // Walks a copy, because a hook may add or remove children and so invalidate iterators into
    // children_. The other loops that copy the list do it for the same reason.
    for (BView* child : std::vector<BView*>(children_))
        child->CallAttached();
}

void BView::CallAllAttached() {
    for (BView* child : std::vector<BView*>(children_))
        child->CallAllAttached();
    AllAttached();
}

// DetachedFromWindow runs from parent to child and AllDetached from child to parent. window_ is
// cleared last, so both hooks can still use the window.
void BView::DetachFrom() {
    if (window_ == nullptr)
        return;
    DetachedFromWindow();
    for (BView* child : std::vector<BView*>(children_))
        child->DetachFrom();
    AllDetached();
    BWindow* window = window_;
    window->ViewDetached(this);
    window->RemoveHandler(this);
    window_ = nullptr;
}

// A view without a window has no lock to check, so it can be set up freely before it is attached.
void BView::AssertLocked(BLooper::CallSite call) const {
    if (window_ != nullptr)
        window_->AssertLocked(call);
}

// The hooks from here to WindowActivated do nothing by default; a subclass overrides those it
// needs.
void BView::Draw(BRect) {}

void BView::FrameMoved(BPoint) {}

void BView::FrameResized(float, float) {}

void BView::MouseDown(BPoint) {}

void BView::MouseUp(BPoint) {}

void BView::MouseMoved(BPoint, uint32, const BMessage*) {}

void BView::KeyDown(const char*, int32) {}

void BView::KeyUp(const char*, int32) {}

void BView::WindowActivated(bool) {}

void BView::MakeFocus(bool focus) {
    AssertLocked();
    if (window_ != nullptr)
        window_->SetFocus(this, focus);
}

bool BView::IsFocus() const {
    return window_ != nullptr && window_->CurrentFocus() == this;
}

void BView::MessageReceived(BMessage* message) {
    // The wheel moves the bar by three small steps per unit: a delta of 2 with a small step of 15
    // adds 90 to its value. With a vertical bar the message ends here even when it carries no
    // delta; without one it goes on to BHandler.
    if (message->what == B_MOUSE_WHEEL_CHANGED && verticalBar_ != nullptr) {
        float delta = 0;
        if (message->FindFloat("delta_y", &delta) == B_OK && delta != 0) {
            float small = 0;
            float large = 0;
            verticalBar_->GetSteps(&small, &large);
            verticalBar_->SetValue(verticalBar_->Value() + delta * small * 3);
        }
        return;
    }
    BHandler::MessageReceived(message);
}

// The visible part in the view's own coordinates: a frame 200 wide and 100 high, scrolled to (0,
// 50), gives (0, 50, 200, 150).
BRect BView::Bounds() const {
    return BRect(scroll_.x, scroll_.y, scroll_.x + frame_.Width(), scroll_.y + frame_.Height());
}

void BView::MoveBy(float dx, float dy) {
    AssertLocked();
    if (dx == 0 && dy == 0)
        return;
    BRect old = frame_;
    frame_.OffsetBy(dx, dy);
    if (window_ != nullptr) {
        // Both the old and the new place need drawing, and both are in the parent's coordinates,
        // so one rectangle around the two covers them.
        if (parent_ != nullptr)
            parent_->Invalidate(old | frame_);
        if (flags_ & B_FRAME_EVENTS)
            FrameMoved(frame_.LeftTop());
    }
}

void BView::MoveTo(BPoint where) {
    AssertLocked();
    MoveBy(where.x - frame_.left, where.y - frame_.top);
}

void BView::ResizeBy(float dx, float dy) {
    AssertLocked();
    if (dx == 0 && dy == 0)
        return;
    BRect old = frame_;
    frame_.right += dx;
    frame_.bottom += dy;
    // The children are laid out first, so when FrameResized runs here they already have their new
    // frames.
    for (BView* child : std::vector<BView*>(children_))
        child->ParentResized(dx, dy);
    if (window_ != nullptr) {
        if (parent_ != nullptr)
            parent_->Invalidate(old | frame_);
        else
            Invalidate();
        if (flags_ & B_FRAME_EVENTS)
            FrameResized(frame_.Width(), frame_.Height());
    }
}

void BView::ResizeTo(float width, float height) {
    AssertLocked();
    ResizeBy(width - frame_.Width(), height - frame_.Height());
}

// The mode holds two bits per edge, from the lowest: left, top, right, bottom. Nothing is
// invalidated here, since the ResizeBy that started the change invalidates the area around it.
void BView::ParentResized(float dx, float dy) {
    uint32 mode = resizingMode_;
    BRect next = frame_;
    next.left += EdgeShift(mode, dx);
    next.top += EdgeShift(mode >> 2, dy);
    next.right += EdgeShift(mode >> 4, dx);
    next.bottom += EdgeShift(mode >> 6, dy);
    bool moved = next.left != frame_.left || next.top != frame_.top;
    float dw = next.Width() - frame_.Width();
    float dh = next.Height() - frame_.Height();
    frame_ = next;
    // The children follow the change in this view's size, not the parent's: a view that only moved
    // leaves them alone.
    if (dw != 0 || dh != 0) {
        for (BView* child : std::vector<BView*>(children_))
            child->ParentResized(dw, dh);
    }
    if (window_ != nullptr && (flags_ & B_FRAME_EVENTS)) {
        if (moved)
            FrameMoved(frame_.LeftTop());
        if (dw != 0 || dh != 0)
            FrameResized(frame_.Width(), frame_.Height());
    }
}

void BView::SetFlags(uint32 flags) {
    AssertLocked();
    flags_ = flags;
    if (window_ != nullptr)
        window_->RequestUpdate();
}

void BView::Hide() {
    AssertLocked();
    if (hidden_)
        return;
    // Has to come before hidden_ is set, as Invalidate ignores a hidden view; Show does the two in
    // the opposite order for the same reason.
    Invalidate();
    hidden_ = true;
}

void BView::Show() {
    AssertLocked();
    if (!hidden_)
        return;
    hidden_ = false;
    Invalidate();
}

// A view is also hidden when any ancestor is, even though its own hidden_ is false.
bool BView::IsHidden() const {
    for (const BView* v = this; v != nullptr; v = v->parent_)
        if (v->hidden_)
            return true;
    return false;
}

// With the frame at (10, 20) and the view scrolled to (0, 100), the point (5, 110) becomes (15,
// 30) in the parent.
BPoint BView::ConvertToParent(BPoint p) const {
    return p - scroll_ + frame_.LeftTop();
}

BPoint BView::ConvertFromParent(BPoint p) const {
    return p - frame_.LeftTop() + scroll_;
}

BRect BView::ConvertToParent(BRect r) const {
    BPoint d = frame_.LeftTop() - scroll_;
    return r.OffsetByCopy(d.x, d.y);
}

BRect BView::ConvertFromParent(BRect r) const {
    BPoint d = scroll_ - frame_.LeftTop();
    return r.OffsetByCopy(d.x, d.y);
}

BPoint BView::ConvertToWindow(BPoint p) const {
    for (const BView* v = this; v != nullptr; v = v->parent_)
        p = v->ConvertToParent(p);
    return p;
}

// Every step up the tree is a plain shift, so the window position of the view's (0, 0) is enough
// to undo them all. The rectangle versions rest on the same fact.
BPoint BView::ConvertFromWindow(BPoint p) const {
    BPoint origin = ConvertToWindow(BPoint(0, 0));
    return p - origin;
}

BRect BView::ConvertToWindow(BRect r) const {
    BPoint d = ConvertToWindow(BPoint(0, 0));
    return r.OffsetByCopy(d.x, d.y);
}

BRect BView::ConvertFromWindow(BRect r) const {
    BPoint d = ConvertToWindow(BPoint(0, 0));
    return r.OffsetByCopy(-d.x, -d.y);
}

// Without a window the result stays in the coordinates of the topmost view's parent space.
BPoint BView::ConvertToScreen(BPoint p) const {
    p = ConvertToWindow(p);
    if (window_ != nullptr)
        p += window_->Frame().LeftTop();
    return p;
}

BPoint BView::ConvertFromScreen(BPoint p) const {
    if (window_ != nullptr)
        p -= window_->Frame().LeftTop();
    return ConvertFromWindow(p);
}

BRect BView::ConvertToScreen(BRect r) const {
    BPoint d = ConvertToScreen(BPoint(0, 0));
    return r.OffsetByCopy(d.x, d.y);
}

BRect BView::ConvertFromScreen(BRect r) const {
    BPoint d = ConvertToScreen(BPoint(0, 0));
    return r.OffsetByCopy(-d.x, -d.y);
}

// Cut by the bounds of each ancestor in turn. The result can be an invalid rectangle when nothing
// shows, which Render tests for; hidden_ plays no part here.
BRect BView::VisibleWindowRect() const {
    BRect visible = ConvertToWindow(Bounds());
    for (const BView* v = parent_; v != nullptr; v = v->parent_)
        visible = visible & v->ConvertToWindow(v->Bounds());
    return visible;
}

void BView::ScrollTo(BPoint where) {
    AssertLocked();
    float dx = where.x - scroll_.x;
    float dy = where.y - scroll_.y;
    if (dx == 0 && dy == 0)
        return;
    // Set before the window and the bars are told, so that anything they ask of the view already
    // reflects the new position.
    scroll_ = where;
    if (window_ != nullptr && !IsHidden())
        window_->ScrollViewBits(this, dx, dy);
    if (verticalBar_ != nullptr && dy != 0)
        verticalBar_->TargetScrolled(where.y);
    if (horizontalBar_ != nullptr && dx != 0)
        horizontalBar_->TargetScrolled(where.x);
}

// Moves the origin and tells the bars like ScrollTo, but neither shifts pixels nor invalidates, so
// the caller has to see to the redrawing.
void BView::MoveOrigin(BPoint where) {
    BPoint old = scroll_;
    scroll_ = where;
    if (verticalBar_ != nullptr && where.y != old.y)
        verticalBar_->TargetScrolled(where.y);
    if (horizontalBar_ != nullptr && where.x != old.x)
        horizontalBar_->TargetScrolled(where.x);
}

void BView::ScrollBy(float dx, float dy) {
    AssertLocked();
    // Goes through the virtual ScrollTo, so a subclass that overrides it sees relative scrolling
    // too.
    ScrollTo(scroll_ + BPoint(dx, dy));
}

BScrollBar* BView::ScrollBar(orientation direction) const {
    return direction == B_VERTICAL ? verticalBar_ : horizontalBar_;
}

void BView::SetViewColor(rgb_color color) {
    AssertLocked();
    if (color == viewColor_)
        return;
    viewColor_ = color;
    Invalidate();
}

// Family and style are taken together, size separately; what the mask leaves out keeps its present
// value.
void BView::SetFont(const BFont* font, uint32 mask) {
    AssertLocked();
    if (font == nullptr)
        return;
    if (mask & B_FONT_FAMILY_AND_STYLE)
        font_.SetFamilyAndStyle(font->Family().c_str(), font->Style().c_str());
    if (mask & B_FONT_SIZE)
        font_.SetSize(font->Size());
    Invalidate();
}

void BView::GetFont(BFont* font) const {
    if (font != nullptr)
        *font = font_;
}

void BView::SetFontSize(float size) {
    AssertLocked();
    font_.SetSize(size);
    Invalidate();
}

void BView::GetFontHeight(font_height* height) const {
    font_.GetHeight(height);
}

float BView::StringWidth(const char* text) const {
    return font_.StringWidth(text);
}

float BView::StringWidth(const char* text, int32 length) const {
    return font_.StringWidth(text, length);
}

// Only FillRect acts on mixed; the other drawing calls paint a mixed pattern in the plain high
// colour.
void BView::ApplyPattern(const pattern& p, rgb_color* color, bool* mixed) const {
    *mixed = false;
    if (std::memcmp(p.data, B_SOLID_LOW.data, sizeof p.data) == 0) {
        *color = lowColor_;
    } else if (std::memcmp(p.data, B_SOLID_HIGH.data, sizeof p.data) == 0) {
        *color = highColor_;
    } else {
        *color = highColor_;
        *mixed = true;
    }
}

void BView::StrokeLine(BPoint from, BPoint to, const pattern& p) {
    // The pen moves even when there is no canvas, so a chain of StrokeLine calls that continue
    // from the pen keeps its position.
    pen_ = to;
    if (canvas_ == nullptr)
        return;
    rgb_color color;
    bool mixed;
    ApplyPattern(p, &color, &mixed);
    canvas_->StrokeLine(from, to, color, penSize_);
}

void BView::StrokeLine(BPoint to, const pattern& p) {
    StrokeLine(pen_, to, p);
}

void BView::StrokeRect(BRect rect, const pattern& p) {
    if (canvas_ == nullptr)
        return;
    rgb_color color;
    bool mixed;
    ApplyPattern(p, &color, &mixed);
    canvas_->StrokeRect(rect, color, penSize_);
}

void BView::FillRect(BRect rect, const pattern& p) {
    if (canvas_ == nullptr)
        return;
    rgb_color color;
    bool mixed;
    ApplyPattern(p, &color, &mixed);
    if (mixed)
        canvas_->FillMixed(rect, highColor_, lowColor_);
    else
        canvas_->FillRect(rect, color);
}

void BView::InvertRect(BRect rect) {
    if (canvas_ != nullptr)
        canvas_->InvertRect(rect);
}

void BView::StrokeRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p) {
    if (canvas_ == nullptr)
        return;
    rgb_color color;
    bool mixed;
    ApplyPattern(p, &color, &mixed);
    canvas_->StrokeRoundRect(rect, xRadius, yRadius, color, penSize_);
}

void BView::FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p) {
    if (canvas_ == nullptr)
        return;
    rgb_color color;
    bool mixed;
    ApplyPattern(p, &color, &mixed);
    canvas_->FillRoundRect(rect, xRadius, yRadius, color);
}

void BView::StrokeEllipse(BRect rect, const pattern& p) {
    if (canvas_ == nullptr)
        return;
    rgb_color color;
    bool mixed;
    ApplyPattern(p, &color, &mixed);
    canvas_->StrokeEllipse(rect, color, penSize_);
}

void BView::FillEllipse(BRect rect, const pattern& p) {
    if (canvas_ == nullptr)
        return;
    rgb_color color;
    bool mixed;
    ApplyPattern(p, &color, &mixed);
    canvas_->FillEllipse(rect, color);
}

void BView::FillPolygon(const BPoint* points, int32 count, const pattern& p) {
    if (canvas_ == nullptr)
        return;
    rgb_color color;
    bool mixed;
    ApplyPattern(p, &color, &mixed);
    canvas_->FillPolygon(points, int(count), color);
}

void BView::DrawString(const char* text, BPoint baseline) {
    DrawString(text, text != nullptr ? int32(std::strlen(text)) : 0, baseline);
}

void BView::DrawString(const char* text, int32 length, BPoint baseline) {
    if (text == nullptr || length <= 0)
        return;
    if (canvas_ != nullptr)
        canvas_->DrawText(font_, highColor_, text, int(length), baseline);
    // The pen ends after the text, so successive DrawString calls without a point run on along one
    // baseline. Null or empty text leaves it where it was.
    pen_ = baseline + BPoint(font_.StringWidth(text, length), 0);
}

void BView::DrawString(const char* text) {
    DrawString(text, pen_);
}

void BView::DrawString(const char* text, int32 length) {
    DrawString(text, length, pen_);
}

void BView::Invalidate() {
    Invalidate(Bounds());
}

// Takes view coordinates. Parts scrolled out or covered by an ancestor's edge are cut off, so they
// cost no drawing.
void BView::Invalidate(BRect rect) {
    AssertLocked();
    if (window_ == nullptr || hidden_)
        return;
    window_->InvalidateWindowRect(ConvertToWindow(rect) & VisibleWindowRect());
}

bool BView::InvokeShortcut(uint32, uint32) {
    return false;
}

void BView::Render(WindowCanvas* canvas, BRect windowClip) {
    if (hidden_)
        return;
    // An empty intersection ends the walk for the whole subtree, since no child can show outside
    // its parent's visible part.
    BRect mine = VisibleWindowRect() & windowClip;
    if (!mine.IsValid())
        return;
    canvas->SetView(ConvertToWindow(BPoint(0, 0)), mine);
    BRect update = ConvertFromWindow(mine);
    if (!(viewColor_ == B_TRANSPARENT_COLOR))
        canvas->FillRect(update, viewColor_);
    if (flags_ & B_WILL_DRAW) {
        // The canvas is lent for the length of Draw only; with canvas_ null again, a drawing call
        // made at any other time paints nothing.
        canvas_ = canvas;
        Draw(update);
        canvas_ = nullptr;
    }
    // Children are drawn after their parent and in list order, so they cover it, and a later
    // sibling covers an earlier one.
    for (BView* child : children_)
        child->Render(canvas, mine);
}
