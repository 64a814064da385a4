/*
 * Draws a scroll bar and keeps its value in step with a target view. Arrows, trough, thumb, wheel
 * and held-button pulses all end in SetValue(), which limits the value, redraws and has
 * ValueChanged() scroll the target; TargetScrolled() takes a value without scrolling the target
 * again. The part rectangles are not stored but computed from the bounds, range and value at each
 * use, so drawing and hit tests agree. A press sets pressed_, which steers moves and pulses until
 * the release clears it.
 */
#include <interface/ScrollBar.h>

#include <algorithm>
#include <cmath>

#include <app/AppDefs.h>
#include <interface/Window.h>
#include <kernel/OS.h>

namespace {

constexpr rgb_color kTrough = {200, 200, 200, 255};
constexpr rgb_color kFace = {232, 232, 232, 255};
constexpr rgb_color kPressedFace = {190, 190, 190, 255};
constexpr rgb_color kEdge = {120, 120, 120, 255};
constexpr rgb_color kArrow = {60, 60, 60, 255};
// In pixels, so that the thumb can still be grabbed when the range is long; a shorter trough
// lowers it.
constexpr float kMinThumb = 14;
// A held arrow or trough waits this long before it repeats, then repeats at every pulse.
constexpr bigtime_t kRepeatDelay = 300000;
// In microseconds, as system_time() counts: about 20 steps a second.
constexpr bigtime_t kRepeatRate = 50000;

uint32 DefaultMode(orientation direction) {
    return direction == B_VERTICAL ? (B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM)
                                   : (B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM);
}

} // namespace

// A max below min is raised to min, which leaves nothing to scroll. B_PULSE_NEEDED brings the
// Pulse() calls that repeat a held arrow or trough.
BScrollBar::BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
                       orientation direction)
    : BView(frame, name, DefaultMode(direction), B_WILL_DRAW | B_PULSE_NEEDED),
      orientation_(direction), min_(min), max_(std::max(min, max)) {
    SetViewColor(kTrough);
    SetTarget(target);
}

// Clears the target's pointer to this bar, which would otherwise outlive it.
BScrollBar::~BScrollBar() {
    SetTarget(nullptr);
}

void BScrollBar::SetTarget(BView* target) {
    AssertLocked();
    if (target_ != nullptr) {
        // The old target forgets this bar only if it still points here; another bar may have taken
        // the place since.
        if (orientation_ == B_VERTICAL && target_->verticalBar_ == this)
            target_->verticalBar_ = nullptr;
        if (orientation_ == B_HORIZONTAL && target_->horizontalBar_ == this)
            target_->horizontalBar_ = nullptr;
    }
    target_ = target;
    if (target_ != nullptr) {
        if (orientation_ == B_VERTICAL)
            target_->verticalBar_ = this;
        else
            target_->horizontalBar_ = this;
    }
}

float BScrollBar::Along(BPoint p) const {
    return orientation_ == B_VERTICAL ? p.y : p.x;
}

// As long as the bar is thick, but at most half the bar, so the two arrows do not overlap by more
// than their shared edge. With Width() 14, a Height() of 199 gives 14 and a Height() of 20 gives
// 10.
BRect BScrollBar::LessArrowRect() const {
    BRect b = Bounds();
    if (orientation_ == B_VERTICAL)
        return BRect(b.left, b.top, b.right, b.top + std::min(b.Width(), b.Height() / 2));
    return BRect(b.left, b.top, b.left + std::min(b.Height(), b.Width() / 2), b.bottom);
}

BRect BScrollBar::MoreArrowRect() const {
    BRect b = Bounds();
    if (orientation_ == B_VERTICAL)
        return BRect(b.left, b.bottom - std::min(b.Width(), b.Height() / 2), b.right, b.bottom);
    return BRect(b.right - std::min(b.Height(), b.Width() / 2), b.top, b.right, b.bottom);
}

// Starts and ends one pixel off the arrows, as edges are inclusive. When the arrows meet, say both
// at y = 10, it runs from 11 to 9 and is invalid.
BRect BScrollBar::TroughRect() const {
    BRect b = Bounds();
    BRect less = LessArrowRect();
    BRect more = MoreArrowRect();
    if (orientation_ == B_VERTICAL)
        return BRect(b.left, less.bottom + 1, b.right, more.top - 1);
    return BRect(less.right + 1, b.top, more.left - 1, b.bottom);
}

// The thumb's share of the trough is the proportion, and its place in the rest follows the value.
// A trough of 100 pixels with proportion 0.25 gives a thumb of 25 and a travel of 75; value 100 in
// a range of 0 to 300 puts it at offset 25.
BRect BScrollBar::ThumbRect() const {
    BRect trough = TroughRect();
    float length = orientation_ == B_VERTICAL ? trough.Height() + 1 : trough.Width() + 1;
    // No room or nothing to scroll means no thumb; this also keeps the division below from
    // dividing by zero.
    if (length <= 0 || max_ <= min_)
        return BRect();
    float proportion = proportion_ > 0 ? proportion_ : 0.1f;
    // The lower bound gives way in a trough shorter than kMinThumb, since std::clamp needs its
    // bounds in order.
    float thumb = std::clamp(std::round(length * proportion), std::min(kMinThumb, length), length);
    float travel = length - thumb;
    float offset = std::round(travel * (value_ - min_) / (max_ - min_));
    if (orientation_ == B_VERTICAL)
        return BRect(trough.left, trough.top + offset, trough.right,
                     trough.top + offset + thumb - 1);
    return BRect(trough.left + offset, trough.top, trough.left + offset + thumb - 1, trough.bottom);
}

void BScrollBar::Draw(BRect) {
    BRect b = Bounds();
    SetHighColor(kEdge);
    StrokeRect(b);
    auto arrow = [&](BRect r, bool less) {
        SetHighColor(pressed_ == (less ? Part::LessArrow : Part::MoreArrow) ? kPressedFace : kFace);
        FillRect(r.InsetByCopy(1, 1));
        SetHighColor(kEdge);
        StrokeRect(r);
        float cx = std::floor((r.left + r.right) / 2);
        float cy = std::floor((r.top + r.bottom) / 2);
        float s = std::max(2.0f, std::floor(std::min(r.Width(), r.Height()) / 4));
        BPoint points[3];
        // The tip lies toward the end the arrow scrolls to: for the upper one, above the center.
        if (orientation_ == B_VERTICAL) {
            float tip = less ? cy - s / 2 : cy + s / 2;
            float base = less ? cy + s / 2 : cy - s / 2;
            points[0] = BPoint(cx, tip);
            points[1] = BPoint(cx - s, base);
            points[2] = BPoint(cx + s, base);
        } else {
            float tip = less ? cx - s / 2 : cx + s / 2;
            float base = less ? cx + s / 2 : cx - s / 2;
            points[0] = BPoint(tip, cy);
            points[1] = BPoint(base, cy - s);
            points[2] = BPoint(base, cy + s);
        }
        // With an empty range the arrows take the paler edge color.
        SetHighColor(max_ > min_ ? kArrow : kEdge);
        FillPolygon(points, 3);
    };
    arrow(LessArrowRect(), true);
    arrow(MoreArrowRect(), false);
    BRect thumb = ThumbRect();
    if (thumb.IsValid()) {
        SetHighColor(pressed_ == Part::Thumb ? kPressedFace : kFace);
        FillRect(thumb.InsetByCopy(1, 0));
        SetHighColor(kEdge);
        StrokeRect(thumb);
    }
}

// The arrows are tested first, then the thumb, so what is left of the trough is a page area before
// or after the thumb. Without a thumb there are no page areas.
BScrollBar::Part BScrollBar::PartAt(BPoint where) const {
    if (LessArrowRect().Contains(where))
        return Part::LessArrow;
    if (MoreArrowRect().Contains(where))
        return Part::MoreArrow;
    BRect thumb = ThumbRect();
    if (thumb.Contains(where))
        return Part::Thumb;
    if (!TroughRect().Contains(where) || !thumb.IsValid())
        return Part::None;
    return Along(where) < Along(thumb.LeftTop()) ? Part::LessPage : Part::MorePage;
}

void BScrollBar::Step(Part part) {
    switch (part) {
    case Part::LessArrow:
        SetValue(value_ - smallStep_);
        break;
    case Part::MoreArrow:
        SetValue(value_ + smallStep_);
        break;
    case Part::LessPage:
        // Checked again at each repeat, so paging stops once the thumb reaches the pointer. The
        // arrows have no such check and go on while held.
        if (PartAt(lastPointer_) == Part::LessPage)
            SetValue(value_ - largeStep_);
        break;
    case Part::MorePage:
        if (PartAt(lastPointer_) == Part::MorePage)
            SetValue(value_ + largeStep_);
        break;
    default:
        break;
    }
}

void BScrollBar::MouseDown(BPoint where) {
    lastPointer_ = where;
    pressed_ = PartAt(where);
    // Remembers where on the thumb the press fell, so that it does not jump to the pointer when
    // the drag starts.
    if (pressed_ == Part::Thumb)
        grabOffset_ = Along(where) - Along(ThumbRect().LeftTop());
    else
        Step(pressed_);
    repeatAt_ = system_time() + kRepeatDelay;
    // Held arrows and troughs repeat quickly; the window pulses faster while they are held.
    if (Window() != nullptr && pressed_ != Part::Thumb && pressed_ != Part::None) {
        // Kept for MouseUp(), which puts the window's own rate back.
        savedPulse_ = Window()->PulseRate();
        Window()->SetPulseRate(kRepeatRate);
    }
    Invalidate();
}

void BScrollBar::MouseMoved(BPoint where, uint32, const BMessage*) {
    // Stored even when no thumb is dragged, because Step() tests it while the trough is held.
    lastPointer_ = where;
    if (pressed_ != Part::Thumb)
        return;
    BRect trough = TroughRect();
    BRect thumb = ThumbRect();
    float length = orientation_ == B_VERTICAL ? trough.Height() + 1 : trough.Width() + 1;
    float thumbLength = orientation_ == B_VERTICAL ? thumb.Height() + 1 : thumb.Width() + 1;
    float travel = length - thumbLength;
    // A thumb that fills the trough cannot move, and the division below needs a travel above zero.
    if (travel <= 0)
        return;
    // Reverses ThumbRect(): with a travel of 75 and a range of 0 to 300, position 30 gives 0.4 of
    // the range, value 120. Past either end the clamp holds the limit.
    float position = Along(where) - grabOffset_ - Along(trough.LeftTop());
    SetValue(min_ + (max_ - min_) * std::clamp(position / travel, 0.0f, 1.0f));
}

void BScrollBar::MouseUp(BPoint) {
    // Above zero only if the press changed the rate; resetting it keeps a later thumb drag from
    // touching the rate.
    if (savedPulse_ > 0 && Window() != nullptr)
        Window()->SetPulseRate(savedPulse_);
    savedPulse_ = 0;
    pressed_ = Part::None;
    Invalidate();
}

// repeatAt_ is not moved on after the first delay, so from then on each pulse makes a step.
void BScrollBar::Pulse() {
    if (pressed_ == Part::None || pressed_ == Part::Thumb || system_time() < repeatAt_)
        return;
    Step(pressed_);
}

void BScrollBar::MessageReceived(BMessage* message) {
    if (message->what == B_MOUSE_WHEEL_CHANGED) {
        float delta = 0;
        // Three small steps for each unit of the wheel: a delta of 2 with a small step of 10 moves
        // by 60.
        if (message->FindFloat("delta_y", &delta) == B_OK)
            SetValue(value_ + delta * smallStep_ * 3);
        return;
    }
    BView::MessageReceived(message);
}

// Rounds first and clamps after, so a fractional limit can still be reached: with a max of 10.5,
// 10.6 becomes 11 and then 10.5. An unchanged value neither redraws nor scrolls.
void BScrollBar::SetValue(float value) {
    AssertLocked();
    value = std::clamp(std::round(value), min_, max_);
    if (value == value_)
        return;
    value_ = value;
    Invalidate();
    ValueChanged(value);
}

// Scrolls along the bar's own axis and passes the target's present position for the other one.
void BScrollBar::ValueChanged(float newValue) {
    if (target_ == nullptr || inTargetScroll_)
        return;
    BRect bounds = target_->Bounds();
    if (orientation_ == B_VERTICAL)
        target_->ScrollTo(bounds.left, newValue);
    else
        target_->ScrollTo(newValue, bounds.top);
}

// The flag is up only during SetValue(), so the bar redraws at the new value but ValueChanged()
// leaves the target alone.
void BScrollBar::TargetScrolled(float value) {
    inTargetScroll_ = true;
    SetValue(value);
    inTargetScroll_ = false;
}

void BScrollBar::SetRange(float min, float max) {
    AssertLocked();
    min_ = min;
    max_ = std::max(min, max);
    Invalidate();
    // SetValue() clamps to the limits just stored and scrolls the target along: value 80 becomes
    // 50 when the range shrinks to 0 to 50.
    if (value_ < min_ || value_ > max_)
        SetValue(value_);
}

// Either pointer may be null if that limit is not wanted.
void BScrollBar::GetRange(float* min, float* max) const {
    if (min != nullptr)
        *min = min_;
    if (max != nullptr)
        *max = max_;
}

// Limited to 0 to 1; at 0 ThumbRect() uses a tenth of the trough instead.
void BScrollBar::SetProportion(float proportion) {
    AssertLocked();
    proportion = std::clamp(proportion, 0.0f, 1.0f);
    if (proportion == proportion_)
        return;
    proportion_ = proportion;
    Invalidate();
}

// The small step serves the arrows and the wheel, the large one the trough. Neither is drawn, so
// nothing is invalidated.
void BScrollBar::SetSteps(float smallStep, float largeStep) {
    AssertLocked();
    smallStep_ = smallStep;
    largeStep_ = largeStep;
}

void BScrollBar::GetSteps(float* smallStep, float* largeStep) const {
    if (smallStep != nullptr)
        *smallStep = smallStep_;
    if (largeStep != nullptr)
        *largeStep = largeStep_;
}
