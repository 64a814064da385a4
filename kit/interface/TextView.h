// A view of UTF-8 text with style runs: an editable field, or a read-only log.
//
// The text and its runs are kept apart from layout and drawing. The store takes appends at a
// cost that does not grow with the text, keeps little beyond the bytes, and only the lines on
// screen are laid out to draw. Offsets are byte offsets into the UTF-8 text; every operation
// moves them to character boundaries.
//
// The view handles B_CUT, B_COPY, B_PASTE, B_SELECT_ALL and B_UNDO itself (through the system
// clipboard), keyboard editing, mouse selection (drag, double click for a word, triple click
// for a line), the wheel and the blinking caret. Messages it does not handle go to its parent.
// The caret blinks on a timer of its own, only while the view is the focus of the active
// window, and only for a while after the last key or caret move: then it stays lit, and the
// view costs nothing until it is used again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <interface/Font.h>
#include <interface/View.h>

class BMessageRunner;
class TextLayout;
class TextStore;
struct DisplayInputState;
struct TextUndo;
enum class TextEditKind : int;

struct text_run {
    int32 offset = 0; // where the run starts, relative to the text the array goes with
    BFont font;
    rgb_color color = {0, 0, 0, 255};
};

// A run array; make one with BTextView::AllocRunArray for more than one run.
struct text_run_array {
    int32 count = 0;
    text_run runs[1];
};

class BTextView : public BView {
public:
    BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags);
    BTextView(BRect frame, const char* name, BRect textRect, const BFont* initialFont,
              const rgb_color* initialColor, uint32 resizingMode, uint32 flags);
    ~BTextView() override;

    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Draw(BRect updateRect) override;
    void FrameResized(float newWidth, float newHeight) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void KeyDown(const char* bytes, int32 numBytes) override;
    void MakeFocus(bool focus = true) override;
    void Pulse() override;
    void WindowActivated(bool active) override;
    void MessageReceived(BMessage* message) override;
    void ScrollTo(BPoint where) override;
    using BView::ScrollTo;

    // Text.
    void SetText(const char* text, const text_run_array* runs = nullptr);
    void SetText(const char* text, int32 length, const text_run_array* runs = nullptr);
    // At the selection, replacing it.
    void Insert(const char* text, const text_run_array* runs = nullptr);
    void Insert(const char* text, int32 length, const text_run_array* runs = nullptr);
    void Insert(int32 offset, const char* text, int32 length, const text_run_array* runs = nullptr);
    // The selection, or a range.
    void Delete();
    void Delete(int32 start, int32 finish);
    // Deletes the selection (the Edit menu's Clear).
    void Clear();
    // The whole text, contiguous and terminated. For a long log this makes a copy; prefer
    // GetText for a part of it. Valid until the next change.
    const char* Text() const;
    int32 TextLength() const;
    void GetText(int32 offset, int32 length, char* buffer) const;
    uint8 ByteAt(int32 offset) const;

    // Clipboard and undo; the Edit menu's messages do the same.
    void Cut();
    void Copy();
    void Paste();
    // Called with the clipboard's text before a paste; when it returns true the owner has
    // taken the text and nothing is inserted.
    using PasteHandler = std::function<bool(const std::string& text)>;
    void SetPasteHandler(PasteHandler handler) { pasteHandler_ = std::move(handler); }
    void Undo();
    bool CanUndo() const;

    // Selection.
    void Select(int32 start, int32 finish);
    void SelectAll();
    void GetSelection(int32* start, int32* finish) const;

    // Styles. With a null font or colour that part stays. When the view is not stylable, the
    // whole text has one font and colour and every change applies to all of it.
    void SetFontAndColor(const BFont* font, uint32 mode = B_FONT_ALL,
                         const rgb_color* color = nullptr);
    void SetFontAndColor(int32 start, int32 finish, const BFont* font, uint32 mode = B_FONT_ALL,
                         const rgb_color* color = nullptr);
    void GetFontAndColor(int32 offset, BFont* font, rgb_color* color = nullptr) const;
    // The selection's font and colour; sameColor and mode tell whether all of it agrees.
    void GetFontAndColor(BFont* font, uint32* mode, rgb_color* color = nullptr,
                         bool* sameColor = nullptr) const;
    void SetRunArray(int32 start, int32 finish, const text_run_array* runs);
    // A new array for the range, offsets relative to start; free it with FreeRunArray.
    text_run_array* RunArray(int32 start, int32 finish, int32* length = nullptr) const;
    static text_run_array* AllocRunArray(int32 count, int32* outSize = nullptr);
    static void FreeRunArray(text_run_array* array);

    // Lines (paragraphs ended by a newline, wrapped to the text rectangle).
    int32 CountLines() const;
    int32 CurrentLine() const;
    int32 LineAt(int32 offset) const;
    int32 LineAt(BPoint point) const;
    BPoint PointAt(int32 offset, float* height = nullptr) const;
    int32 OffsetAt(BPoint point) const;
    int32 OffsetAt(int32 line) const;
    float LineWidth(int32 line = 0) const;
    float LineHeight(int32 line = 0) const;
    float TextHeight(int32 startLine, int32 endLine) const;

    // Layout and behaviour.
    void SetTextRect(BRect rect);
    BRect TextRect() const { return textRect_; }
    void SetTabWidth(float width);
    float TabWidth() const { return tabWidth_; }
    void SetMaxBytes(int32 max);
    int32 MaxBytes() const { return maxBytes_; }
    // Characters (code points) that typing, pasting and the input method never insert.
    void DisallowChar(uint32 character);
    void AllowChar(uint32 character);
    void MakeEditable(bool editable = true);
    bool IsEditable() const { return editable_; }
    void MakeSelectable(bool selectable = true);
    bool IsSelectable() const { return selectable_; }
    void SetStylable(bool stylable);
    bool IsStylable() const { return stylable_; }
    void SetWordWrap(bool wrap);
    bool DoesWordWrap() const { return wordWrap_; }
    void SetDoesUndo(bool undo);
    bool DoesUndo() const { return doesUndo_; }
    // A resizable one-line field keeps its caret in view by scrolling sideways; resizeView is
    // kept for callers that ask for it back.
    void MakeResizable(bool resize, BView* resizeView = nullptr);
    bool IsResizable() const { return resizable_; }

    // Scrolls as little as needed to show the character at offset.
    void ScrollToOffset(int32 offset);
    void ScrollToSelection();

    // A log that stays put. While the end of the text is in view, text added keeps it in view,
    // and so does a resize. Scrolled back, the view keeps showing the same lines whatever is
    // added below or removed above them, and a mark along its bottom says that more has come
    // below, until the view is at the end again.
    void SetFollowsEnd(bool follow);
    bool FollowsEnd() const { return followsEnd_; }
    // Whether the view shows the end of the text (always, for a text that fits).
    bool IsAtEnd() const { return atEnd_; }
    bool HasMoreBelow() const { return moreBelow_; }

    // Addresses (http, https, irc; see LinkFinder) drawn underlined, with the hand cursor
    // over them; a click on one that does not drag hands it to the desktop's handler.
    void SetDetectsLinks(bool detect);
    // The address drawn under point, whole, or empty.
    std::string LinkAt(BPoint point) const;

    // The selection's colour, focused or not, instead of the kit's blue and grey.
    void SetSelectionColor(rgb_color color);

    // Paragraphs: the text up to and including each newline, and the text after the last one
    // (empty when the text ends with a newline).
    int32 CountParagraphs() const;
    int32 ParagraphOffset(int32 index) const;
    // A log's limit: past `limit` lines ended by a newline, the oldest go, whole, down to a
    // sixty-fourth of the limit under it at once, so that their removal (which moves the
    // index of every line left) is paid once for many lines. 0 keeps every line.
    void KeepNewestLines(int32 limit);

    // Where needle occurs, ASCII letters in either case matching: the first match at or after
    // from, or (backward) the last one starting before it; -1 when there is none.
    int32 FindText(std::string_view needle, int32 from, bool forward) const;

protected:
    // Every change of the text goes through these two; a subclass may watch them.
    virtual void InsertText(const char* text, int32 length, int32 offset,
                            const text_run_array* runs);
    virtual void DeleteText(int32 fromOffset, int32 toOffset);

    // For the input method: replaces a range without undo, limits or filtering.
    void ReplaceRaw(int32 start, int32 finish, const char* text, int32 length);
    // Where the caret is drawn, in view coordinates, and whether it is shown now.
    BRect CaretRect() const;
    // Lets a subclass draw over the text (the input method's clauses); called at the end of
    // Draw. The rectangle of a range is split by line.
    virtual void DrawOverlay(BRect /*updateRect*/) {}
    std::vector<BRect> RangeRects(int32 start, int32 finish) const;
    // Typed text, after the limits and the disallowed characters; returns what went in.
    int32 InsertTyped(const char* text, int32 length, bool mergeUndo);
    // Keeps only what may be inserted: no disallowed character, no more than the room left.
    std::string Admissible(const char* text, int32 length) const;

private:
    friend class BWindow;

    // Where the caret is and what text surrounds it, for the desktop's input method.
    void FillInputState(DisplayInputState* state) const;

    void Init(BRect textRect, const BFont* font, const rgb_color* color);
    void ReplaceRange(int32 start, int32 finish, const char* text, int32 length,
                      const text_run_array* runs, bool recordUndo, bool mergeUndo,
                      TextEditKind kind);
    // Keys: HandleKey hands each to one of the handlers below it.
    void HandleKey(const char* bytes, int32 numBytes, uint32 rawChar, uint32 modifiers);
    void HandleArrowKey(uint32 key, bool shift, bool command);
    void HandlePageKey(uint32 key, bool shift);
    void HandleHomeEndKey(uint32 key, bool shift, bool command);
    void HandleBackspace(bool command);
    void HandleDelete(bool command);
    void HandleAlphaKey(const char* bytes, int32 numBytes, bool command);
    // Up, down and the page keys: an editable view moves the caret by dy, keeping its column;
    // a read-only one scrolls.
    void ScrollOrMoveCaret(float dy, bool extend);
    // The end of the selection that the keys move.
    int32 MovingEnd() const;
    // The height of a line of the view's default font, the step of the arrow keys.
    float KeyLineHeight() const;
    void MoveCaret(int32 offset, bool extend);
    int32 NextCharacter(int32 offset) const;
    int32 PreviousCharacter(int32 offset) const;
    int32 WordStart(int32 offset) const;
    int32 WordEnd(int32 offset) const;
    int32 LineStartOf(int32 offset) const;
    int32 LineEndOf(int32 offset) const;
    void SelectForClicks(int32 offset, int32 clicks, bool extend);
    void SetSelection(int32 start, int32 finish, bool keepAnchor);
    void InvalidateRange(int32 start, int32 finish);
    void InvalidateCaret();
    // Lights the caret and, where it blinks, starts its blinking over; stops the timer where
    // it does not.
    void RestartBlinking();
    void BlinkCaret();
    void TextChanged(int32 start, int32 oldEnd, int32 newEnd);
    void UpdateScrollBar();
    void ScrollToCaretIfNeeded();
    void AutoScroll(BPoint where);
    float ContentHeight() const;
    bool CaretShown() const;
    uint16 StyleFor(const BFont& font, rgb_color color);
    void HandleWheel(BMessage* message);

    // Keeping what is on screen in place while the layout changes under it.
    struct ScrollAnchor {
        size_t paragraph;
        float within;
        bool atEnd;
    };
    ScrollAnchor AnchorNow() const;
    void RestoreAnchor(const ScrollAnchor& anchor);
    void LayoutChanged(const ScrollAnchor& anchor);
    bool FreshenVisible();
    void ScheduleRelayout();
    void RelayoutSlice();

    std::unique_ptr<TextStore> store_;
    std::unique_ptr<TextLayout> layout_;
    std::unique_ptr<TextUndo> undo_;
    mutable std::string textCopy_;
    mutable bool textCopyValid_ = false;

    BRect textRect_;
    float tabWidth_ = 28;
    int32 maxBytes_ = INT32_MAX;
    std::vector<uint32> disallowed_;
    PasteHandler pasteHandler_;
    bool editable_ = true;
    bool selectable_ = true;
    bool stylable_ = false;
    bool wordWrap_ = true;
    bool doesUndo_ = false;
    bool resizable_ = false;
    BView* resizeView_ = nullptr;

    int32 selStart_ = 0;
    int32 selEnd_ = 0;
    int32 anchor_ = 0;
    float caretX_ = -1; // the column kept by up and down, -1 when none
    bool caretOn_ = false;
    std::unique_ptr<BMessageRunner> blinker_; // while the caret blinks
    int32 blinksLeft_ = 0;
    bool active_ = false;
    bool tracking_ = false;
    int32 trackClicks_ = 1;
    int32 trackFrom_ = 0; // the unit (character, word, line) the drag started on
    int32 trackTo_ = 0;
    BPoint lastPointer_;
    int32 nullStyle_ = -1; // the style for typing after a style change at the caret
    bool relayoutPosted_ = false;

    // Staying put; see SetFollowsEnd.
    void NoteScrolled(BRect markBefore);
    BRect MoreBelowRect() const;
    void DrawMoreBelow(WindowCanvas* canvas);
    bool KeepAboveChange(const ScrollAnchor& anchor, int32 anchorStart, int32 start, int32 oldEnd,
                         size_t countBefore);
    bool followsEnd_ = false;
    bool atEnd_ = true;
    bool moreBelow_ = false;

    // Links; see SetDetectsLinks.
    void NoteLinkUnder(BPoint where, uint32 transit);
    bool detectsLinks_ = false;
    bool overLink_ = false;
    std::string pressedLink_;

    bool hasSelectionColor_ = false;
    rgb_color selectionColor_ = {0, 0, 0, 255};
};
