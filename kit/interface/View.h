// A rectangle of a window that draws itself and takes events, in a tree of views.
//
// Views are a model owned by their window and used on the window's thread (or by a thread that
// holds the window's lock). A view owns its children; deleting a view deletes them. The
// frame is in the parent's coordinates, the bounds in the view's own, scrolled, coordinates.
//
// Drawing: Draw is called by the window while it renders its back buffer; the drawing calls
// below work inside Draw and do nothing elsewhere. To change what a view shows, change its
// state and call Invalidate; the window redraws after the current message, or at once in
// UpdateIfNeeded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <app/Handler.h>
#include <app/Looper.h>
#include <interface/Font.h>
#include <interface/GraphicsDefs.h>
#include <interface/InterfaceDefs.h>
#include <interface/Point.h>
#include <interface/Rect.h>

class BScrollBar;
class BWindow;
class WindowCanvas;

class BView : public BHandler {
public:
    BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
    ~BView() override;

    // The tree. A child added to a view that is in a window is attached at once:
    // AttachedToWindow runs from the top of the new subtree down, then AllAttached from the
    // bottom up.
    virtual void AddChild(BView* child, BView* before = nullptr);
    // Detaches the child without deleting it; the caller owns it again.
    virtual bool RemoveChild(BView* child);
    bool RemoveSelf();
    int32 CountChildren() const { return int32(children_.size()); }
    BView* ChildAt(int32 index) const;
    BView* Parent() const { return parent_; }
    BWindow* Window() const { return window_; }
    // This view or the first view below it with the name, depth first.
    BView* FindView(const char* name) const;

    // Hooks.
    virtual void AttachedToWindow() {}
    virtual void AllAttached() {}
    virtual void DetachedFromWindow() {}
    virtual void AllDetached() {}
    virtual void Draw(BRect updateRect);
    // Called for views with B_FRAME_EVENTS, after the change.
    virtual void FrameMoved(BPoint newPosition);
    virtual void FrameResized(float newWidth, float newHeight);
    virtual void MouseDown(BPoint where);
    virtual void MouseUp(BPoint where);
    virtual void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage);
    virtual void KeyDown(const char* bytes, int32 numBytes);
    virtual void KeyUp(const char* bytes, int32 numBytes);
    // Called for views with B_PULSE_NEEDED at the window's pulse rate.
    virtual void Pulse() {}
    virtual void WindowActivated(bool active);
    virtual void MakeFocus(bool focus = true);
    bool IsFocus() const;
    // The wheel scrolls the view's vertical scroll bar; everything else goes to the parent,
    // then to the window.
    void MessageReceived(BMessage* message) override;

    // Geometry.
    BRect Frame() const { return frame_; }
    BRect Bounds() const;
    void MoveBy(float dx, float dy);
    void MoveTo(BPoint where);
    void MoveTo(float x, float y) { MoveTo(BPoint(x, y)); }
    void ResizeBy(float dx, float dy);
    void ResizeTo(float width, float height);
    uint32 ResizingMode() const { return resizingMode_; }
    void SetResizingMode(uint32 mode) { resizingMode_ = mode; }
    uint32 Flags() const { return flags_; }
    void SetFlags(uint32 flags);
    void Hide();
    void Show();
    bool IsHidden() const;

    BPoint ConvertToParent(BPoint point) const;
    BPoint ConvertFromParent(BPoint point) const;
    BRect ConvertToParent(BRect rect) const;
    BRect ConvertFromParent(BRect rect) const;
    BPoint ConvertToWindow(BPoint point) const;
    BPoint ConvertFromWindow(BPoint point) const;
    BRect ConvertToWindow(BRect rect) const;
    BRect ConvertFromWindow(BRect rect) const;
    BPoint ConvertToScreen(BPoint point) const;
    BPoint ConvertFromScreen(BPoint point) const;
    BRect ConvertToScreen(BRect rect) const;
    BRect ConvertFromScreen(BRect rect) const;

    // Scrolling moves the bounds' origin. What was already drawn is moved in the back buffer
    // and only the uncovered part is drawn again.
    virtual void ScrollTo(BPoint where);
    void ScrollTo(float x, float y) { ScrollTo(BPoint(x, y)); }
    void ScrollBy(float dx, float dy);
    // The scroll bar that follows this view, if any.
    BScrollBar* ScrollBar(orientation direction) const;

    // Colours and font.
    void SetViewColor(rgb_color color);
    void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
        SetViewColor(make_color(r, g, b, a));
    }
    rgb_color ViewColor() const { return viewColor_; }
    void SetHighColor(rgb_color color) { highColor_ = color; }
    void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
        SetHighColor(make_color(r, g, b, a));
    }
    rgb_color HighColor() const { return highColor_; }
    void SetLowColor(rgb_color color) { lowColor_ = color; }
    void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) {
        SetLowColor(make_color(r, g, b, a));
    }
    rgb_color LowColor() const { return lowColor_; }
    // Takes from font only the properties in mask.
    virtual void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
    void GetFont(BFont* font) const;
    void SetFontSize(float size);
    void GetFontHeight(font_height* height) const;
    float StringWidth(const char* text) const;
    float StringWidth(const char* text, int32 length) const;

    // Drawing, in the view's coordinates. Rectangles include both edges.
    void SetPenSize(float size) { penSize_ = size; }
    float PenSize() const { return penSize_; }
    void MovePenTo(BPoint where) { pen_ = where; }
    void MovePenTo(float x, float y) { pen_ = BPoint(x, y); }
    void MovePenBy(float dx, float dy) { pen_ += BPoint(dx, dy); }
    BPoint PenLocation() const { return pen_; }
    void StrokeLine(BPoint from, BPoint to, const pattern& p = B_SOLID_HIGH);
    void StrokeLine(BPoint to, const pattern& p = B_SOLID_HIGH);
    void StrokeRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void FillRect(BRect rect, const pattern& p = B_SOLID_HIGH);
    void InvertRect(BRect rect);
    void StrokeRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
    void FillRoundRect(BRect rect, float xRadius, float yRadius, const pattern& p = B_SOLID_HIGH);
    void StrokeEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    void FillEllipse(BRect rect, const pattern& p = B_SOLID_HIGH);
    void FillPolygon(const BPoint* points, int32 count, const pattern& p = B_SOLID_HIGH);
    // Draws from the pen, on the baseline, in the view's font and high colour; the pen moves to
    // the end of the text.
    void DrawString(const char* text, BPoint baseline);
    void DrawString(const char* text, int32 length, BPoint baseline);
    void DrawString(const char* text);
    void DrawString(const char* text, int32 length);

    void Invalidate();
    void Invalidate(BRect rect);

    // A menu bar view answers the window's Command keys before the focus view sees them:
    // true when it found and invoked an item for the key.
    virtual bool InvokeShortcut(uint32 key, uint32 modifiers);

protected:
    // BLooper::AssertLocked of the window the view is in; nothing for a view in no window.
    void AssertLocked(BLooper::CallSite call = {}) const;
    // Where drawing goes while the window renders this view; null outside Draw.
    WindowCanvas* Canvas() const { return canvas_; }
    // Moves the bounds' origin for content that moved along with it: nothing on screen
    // changes, so nothing is moved or drawn; the scroll bars follow.
    void MoveOrigin(BPoint where);

private:
    friend class BWindow;
    friend class BScrollBar;

    void AttachTo(BWindow* window);
    void CallAttached();
    void CallAllAttached();
    void DetachFrom();
    void ParentResized(float dx, float dy);
    void Render(WindowCanvas* canvas, BRect windowClip);
    BRect VisibleWindowRect() const;
    void ApplyPattern(const pattern& p, rgb_color* color, bool* mixed) const;

    BRect frame_;
    BPoint scroll_;
    uint32 resizingMode_;
    uint32 flags_;
    bool hidden_ = false;
    BView* parent_ = nullptr;
    BWindow* window_ = nullptr;
    std::vector<BView*> children_;
    BScrollBar* verticalBar_ = nullptr;
    BScrollBar* horizontalBar_ = nullptr;

    rgb_color viewColor_ = {255, 255, 255, 255};
    rgb_color highColor_ = {0, 0, 0, 255};
    rgb_color lowColor_ = {255, 255, 255, 255};
    BFont font_;
    float penSize_ = 1;
    BPoint pen_;
    WindowCanvas* canvas_ = nullptr;
};
