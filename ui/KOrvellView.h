// The chat view of a window: the output pane, its scroll bar and the one-line input pane, laid
// out from the font's line height. It applies the Font menu's changes to both panes and does
// the Edit menu's Clear.
#pragma once

#include <interface/View.h>

class BMessage;

class KOrvellView : public BView {
public:
    // Names of the children, by which everything finds them.
    static constexpr const char* kOutputName = "Output";
    static constexpr const char* kInputName = "Input";
    static constexpr const char* kScrollBarName = "Output Vertical ScrollBar";
    // The input pane never holds more than this many bytes: 2 000 kana or kanji, 1 500 emoji.
    static constexpr int32 kInputMaxBytes = 6000;

    KOrvellView(BRect frame, const char* name);
    ~KOrvellView() override;

    void MessageReceived(BMessage* message) override;
    void AttachedToWindow() override;
    void AllAttached() override;
    void FrameResized(float width, float height) override;
    // Sets the font of the chat view (the window's reference font) and of both panes, then
    // the tab width and the input pane's height.
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

    // 'schg' and 'fchg' from the Font menu.
    void ChangeFontSize(BMessage* message);
    void ChangeFontFamily(BMessage* message);
    // Keeps the panes' heights to the current font's line height.
    void FitInputToFont();

    // The menu background, brightened a little; read from the desktop once.
    static rgb_color PanelColor();

    // The find field (ui/KFindField.h) over the bottom of the output pane: shown and given
    // the focus, or hidden with the focus back on the input line.
    void ShowFind(bool show);
    bool IsFindShown() const;
    // The member list of a channel window, right of the output pane.
    static constexpr float kMemberPaneWidth = 140;
    static constexpr float kMinMemberPaneWidth = 40;
    // Adds the pane, shown; once, before the window runs.
    void AddMemberPane();
    // Null in the private window.
    class KMemberPane* MemberPane() const;
    // Hidden or shown; the output pane takes or gives back the room.
    void ShowMemberPane(bool shown);
    bool MemberPaneShown() const;
    // Within what leaves the output pane a useful width.
    void SetMemberPaneWidth(float width);

private:
    // Moves the output pane's right edge by dx, the scroll bar with it.
    void ShiftOutputEdge(float dx);
    void FitOutputText();
    void AddOutput(BRect bounds, float lineHeight, const BFont& font, rgb_color text,
                   rgb_color background);
    void AddScrollBar(BRect bounds, float lineHeight);
    void AddInput(BRect bounds, float lineHeight, const BFont& font, rgb_color text,
                  rgb_color background);
    // The height the find field takes from the output pane: none while it is hidden.
    float FindRoom(float lineHeight) const;
};
