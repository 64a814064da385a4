// A list of one-line texts, one row each, drawn in the view's font and colours, scrolled by a
// vertical scroll bar whose target it is. A click selects a row; a double click posts the
// invocation message, with the row's "index" (int32) and "text" (string), to the window.
// Made with B_FRAME_EVENTS, it refits the scroll bar whenever its size changes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <app/Message.h>
#include <interface/View.h>

class BListView : public BView {
public:
    BListView(BRect frame, const char* name, uint32 resizingMode, uint32 flags = B_WILL_DRAW);
    ~BListView() override;

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void FrameResized(float width, float height) override;
    void ScrollTo(BPoint where) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

    void SetItems(std::vector<std::string> items);
    void InsertItem(int32 index, std::string text);
    void RemoveItem(int32 index);
    int32 CountItems() const { return int32(items_.size()); }
    const std::string& ItemAt(int32 index) const { return items_.at(size_t(index)); }
    // -1 for none.
    int32 CurrentSelection() const { return selected_; }
    void Select(int32 index);

    // Owned; null for none.
    void SetInvocationMessage(BMessage* message);
    void SetSelectionColor(rgb_color color) { selectionColor_ = color; }

    float RowHeight() const { return rowHeight_; }
    // The row under a point in the view's coordinates; -1 below the last.
    int32 IndexAt(BPoint where) const;

private:
    void MeasureRows();
    void UpdateScrollBar();
    // Redraws the rows from index on, as far as they are in view.
    void InvalidateFrom(int32 index);

    std::vector<std::string> items_;
    int32 selected_ = -1;
    float rowHeight_ = 14;
    float ascent_ = 11;
    rgb_color selectionColor_ = {200, 200, 200, 255};
    std::unique_ptr<BMessage> invocation_;
};
