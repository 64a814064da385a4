// A scroll bar that scrolls a target view and follows the target's own scrolling: arrows at
// both ends, page clicks in the trough, and a thumb to drag.
#pragma once

#include <interface/View.h>

// The width of a vertical bar and the height of a horizontal one, border included.
constexpr float B_V_SCROLL_BAR_WIDTH = 14;
constexpr float B_H_SCROLL_BAR_HEIGHT = 14;

class BScrollBar : public BView {
public:
    // A vertical bar follows the right edge, top and bottom of its parent; a horizontal one
    // the left and right edges and the bottom.
    BScrollBar(BRect frame, const char* name, BView* target, float min, float max,
               orientation direction);
    ~BScrollBar() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void Pulse() override;
    void MessageReceived(BMessage* message) override;

    // Scrolls the target to the value; ValueChanged runs for every new value.
    void SetValue(float value);
    float Value() const { return value_; }
    virtual void ValueChanged(float newValue);
    void SetRange(float min, float max);
    void GetRange(float* min, float* max) const;
    // The visible part of the whole, 0 to 1; sets the thumb's length.
    void SetProportion(float proportion);
    float Proportion() const { return proportion_; }
    void SetSteps(float smallStep, float largeStep);
    void GetSteps(float* smallStep, float* largeStep) const;
    void SetTarget(BView* target);
    BView* Target() const { return target_; }
    orientation Orientation() const { return orientation_; }

private:
    friend class BView;

    enum class Part { None, LessArrow, MoreArrow, LessPage, MorePage, Thumb };

    // Called by the target when it scrolled by other means.
    void TargetScrolled(float value);
    BRect LessArrowRect() const;
    BRect MoreArrowRect() const;
    BRect TroughRect() const;
    BRect ThumbRect() const;
    Part PartAt(BPoint where) const;
    void Step(Part part);
    float Along(BPoint point) const;

    BView* target_ = nullptr;
    orientation orientation_;
    float min_;
    float max_;
    float value_ = 0;
    float proportion_ = 0;
    float smallStep_ = 1;
    float largeStep_ = 10;
    Part pressed_ = Part::None;
    float grabOffset_ = 0;
    BPoint lastPointer_;
    bigtime_t repeatAt_ = 0;
    bigtime_t savedPulse_ = 0;
    bool inTargetScroll_ = false;
};
