/*
 * Builds the chat view's children and keeps their geometry in step with the font, the find field
 * and the member pane. Children are looked up by name at each use, and a child that is not there
 * is passed over. Heights are reckoned from the view's bottom and the font's line height, and
 * FitInputToFont sets them again after a font change or when the find field comes or goes. Widths
 * change through ShiftOutputEdge, followed by FitOutputText so that the text wraps at the new
 * edge. The view's own font is the reference for the layout, so SetFont stores it before anything
 * is measured.
 */
#include "ui/KOrvellView.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <app/Message.h>
#include <interface/InlineTextView.h>
#include <interface/ScrollBar.h>
#include <interface/TextView.h>
#include <interface/Window.h>

#include "config/KSettingsStore.h"
#include "connection/MessageCodes.h"
#include "ui/KFindField.h"
#include "ui/KMemberPane.h"
#include "ui/KOrvellWindow.h"
#include "ui/WindowPlacement.h"

namespace {

constexpr uint32 kPaneFlags = B_WILL_DRAW | B_PULSE_NEEDED | B_FRAME_EVENTS;

// Control characters that would break the one-line field or the protocol line: NUL, the
// interrupt and end-of-text keys, line breaks, the shift codes and the kill-line key.
constexpr uint32 kDisallowedInput[] = {0x00, 0x03, 0x04, 0x0A, 0x0B, 0x0D, 0x0E, 0x0F, 0x10, 0x15};

// The tab width is this many average character widths, so that text after a time stamp
// ("hh:mm" and a tab) starts at the first stop.
constexpr float kTabCharacters = 6;

// Every printable ASCII character once, in code order: their mean width is the average
// character width of a font.
std::string PrintableASCII() {
    std::string all;
    // 95 characters. The loop ends with c at 0x7F, which a signed char still holds.
    for (char c = 0x20; c <= 0x7E; c++)
        all.push_back(c);
    return all;
}

// A name from a message, cut to what a font-name buffer holds.
std::string FontName(const char* name) {
    // strnlen stops at the limit, so a longer name is cut rather than read on to its terminator.
    return std::string(name, strnlen(name, B_FONT_FAMILY_LENGTH));
}

} // namespace

KOrvellView::KOrvellView(BRect frame, const char* name)
    : BView(frame, name, B_FOLLOW_ALL, B_WILL_DRAW | B_FRAME_EVENTS) {
    BFont font;
    rgb_color text;
    rgb_color background;
    rgb_color selection;
    {
        // The values are copied out in a block of their own, so the snapshot is released before
        // the children are built.
        KSettingsStore::Snapshot settings = KSettingsStore::Current();
        font = settings->font;
        text = settings->textColor;
        background = settings->backgroundColor;
        selection = settings->selectionColor;
    }
    float lineHeight = FontLineHeight(font);
    BRect bounds = Bounds();
    // The output pane comes first: AddScrollBar looks it up by name to make it the bar's target.
    AddOutput(bounds, lineHeight, font, text, background);
    if (auto* output = dynamic_cast<BTextView*>(FindView(kOutputName))) {
        // The log stays where the user scrolled it, shows addresses as links, and marks a
        // selection (a match of the find field among them) in the Selection colour.
        output->SetFollowsEnd(true);
        output->SetDetectsLinks(true);
        output->SetSelectionColor(selection);
    }
    AddScrollBar(bounds, lineHeight);
    AddInput(bounds, lineHeight, font, text, background);
}

KOrvellView::~KOrvellView() = default;

void KOrvellView::AddOutput(BRect bounds, float h, const BFont& font, rgb_color text,
                            rgb_color background) {
    // With bounds 400 by 300 and h = 15 the output pane covers x 0 to 386 and y 0 to 279, the bar
    // x 387 to 401, and the input line y 283 to 300. FitInputToFont repeats the h + 6 and the
    // input line's h + 2, so a change here must be made there too.
    BRect frame(0, 0, bounds.right - 14, bounds.bottom - (h + 6));
    BRect textRect(1, 1, bounds.right - 15, bounds.bottom - h - 7);
    auto* output =
        new BTextView(frame, kOutputName, textRect, &font, &text, B_FOLLOW_ALL, kPaneFlags);
    AddChild(output);
    output->SetViewColor(background);
    output->SetStylable(true);
    output->MakeSelectable(true);
    output->MakeEditable(false);
    output->SetWordWrap(true);
}

void KOrvellView::AddScrollBar(BRect bounds, float h) {
    // One pixel above and right of the view, so that the bar's outer border is not seen.
    BRect frame(bounds.right - 13, -1, bounds.right + 1, bounds.bottom - h - 5);
    auto* bar = new BScrollBar(frame, kScrollBarName, FindView(kOutputName), 0,
                               bounds.bottom - h - 4, B_VERTICAL);
    AddChild(bar);
}

void KOrvellView::AddInput(BRect bounds, float h, const BFont& font, rgb_color text,
                           rgb_color background) {
    BRect frame(0, bounds.bottom - (h + 2), bounds.right, bounds.bottom);
    BRect textRect(1, 1, bounds.right - 1, h + 1);
    // KOrvellFilter recognises the input line by this name and then by its type InlineTextView. If
    // either differed, Enter, Tab and the history arrows would no longer reach InputKey.
    auto* input = new InlineTextView(frame, kInputName, textRect, &font, &text,
                                     B_FOLLOW_LEFT_RIGHT | B_FOLLOW_BOTTOM, kPaneFlags);
    AddChild(input);
    input->SetViewColor(background);
    input->SetStylable(false);
    input->MakeSelectable(true);
    input->MakeEditable(true);
    input->SetDoesUndo(true);
    input->SetWordWrap(false);
    input->SetMaxBytes(kInputMaxBytes);
    input->MakeResizable(true, nullptr);
    for (uint32 character : kDisallowedInput)
        input->DisallowChar(character);
}

rgb_color KOrvellView::PanelColor() {
    // Worked out at the first call and kept, so a later change of the desktop's menu colour does
    // not show until the next start.
    static const rgb_color panel = [] {
        menu_info info;
        get_menu_info(&info);
        // The product is formed in int, as it does not fit a uint8, and the result is capped: 219
        // becomes 227, while 250 would give 259 and becomes 255.
        auto brighten = [](uint8 component) {
            return uint8(std::min(int(component) * 227 / 219, 255));
        };
        rgb_color menu = info.background_color;
        return make_color(brighten(menu.red), brighten(menu.green), brighten(menu.blue),
                          menu.alpha);
    }();
    return panel;
}

void KOrvellView::AttachedToWindow() {
    SetViewColor(PanelColor());
}

// Focus needs a child that already belongs to the window. In AttachedToWindow the children are not
// attached yet; here they are.
void KOrvellView::AllAttached() {
    if (BView* input = FindView(kInputName))
        input->MakeFocus(true);
}

void KOrvellView::FrameResized(float /*width*/, float /*height*/) {
    // The resizing modes have already fitted the children's frames, but the text rectangle inside
    // the output pane does not follow its frame.
    FitOutputText();
}

void KOrvellView::FitOutputText() {
    auto* output = dynamic_cast<BTextView*>(FindView(kOutputName));
    if (output == nullptr)
        return;
    // Word wrapping follows the new width; the other edges of the text stay.
    BRect textRect = output->TextRect();
    textRect.right = output->Bounds().right - 1;
    output->SetTextRect(textRect);
}

void KOrvellView::MessageReceived(BMessage* message) {
    if (message->what != kMsgClear) {
        BView::MessageReceived(message);
        return;
    }
    BWindow* window = Window();
    if (window == nullptr)
        return;
    // Acts on whichever text view has the focus, the find field included. With the focus
    // elsewhere, or nowhere, the message has no effect.
    if (auto* focus = dynamic_cast<BTextView*>(window->CurrentFocus()))
        focus->Clear();
}

void KOrvellView::SetFont(const BFont* font, uint32 mask) {
    // First, because the tab width below and FitInputToFont read the font back from this view.
    BView::SetFont(font, mask);
    auto* output = dynamic_cast<BTextView*>(FindView(kOutputName));
    auto* input = dynamic_cast<BTextView*>(FindView(kInputName));
    if (output == nullptr || input == nullptr)
        return;
    // No colour: the output keeps the colours of its runs.
    for (BTextView* pane : {output, input})
        pane->SetFontAndColor(0, pane->TextLength(), font, mask, nullptr);
    if (BView* members = FindView(KMemberPane::kName))
        members->SetFont(font, mask);

    // Read back rather than taken from the argument: with a partial mask only the masked parts of
    // the argument count. ChangeFontSize, for one, passes a default font with nothing but its size
    // set.
    BFont reference;
    GetFont(&reference);
    static const std::string printable = PrintableASCII();
    // If the 95 characters measure 665 together, the average is 7 and the tab stops are 42 apart.
    float average =
        reference.StringWidth(printable.c_str(), int32(printable.size())) / float(printable.size());
    for (BTextView* pane : {output, input})
        pane->SetTabWidth(kTabCharacters * average);
    // The field exists only once it has been opened; ShowFind creates it with the font of that
    // moment. A hidden one is kept up to date here.
    if (auto* find = dynamic_cast<KFindField*>(FindView(KFindField::kName))) {
        find->SetFontAndColor(0, find->TextLength(), font, mask, nullptr);
        find->FitLabel();
    }
    FitInputToFont();
}

void KOrvellView::ChangeFontSize(BMessage* message) {
    int32 size;
    if (message->FindInt32(kFieldSize, &size) != B_OK)
        return;
    // Only the size matters: the mask B_FONT_SIZE leaves the family and style of the panes as they
    // are.
    BFont font;
    font.SetSize(float(size));
    SetFont(&font, B_FONT_SIZE);
    if (auto* window = dynamic_cast<KOrvellWindow*>(Window()))
        window->UpdateFontMenu();
}

void KOrvellView::ChangeFontFamily(BMessage* message) {
    const char* familyField;
    if (message->FindString(kFieldFamily, &familyField) != B_OK)
        return;
    std::string family = FontName(familyField);
    std::string style;
    const char* styleField;
    // Without a style in the message the family's first style is taken. If the family has none to
    // offer, the style stays empty and a null pointer is passed for it below.
    if (message->FindString(kFieldStyle, &styleField) == B_OK) {
        style = FontName(styleField);
    } else {
        font_style first;
        if (get_font_style(family.c_str(), 0, &first) == B_OK)
            style = first;
    }
    BFont font;
    font.SetFamilyAndStyle(family.c_str(), style.empty() ? nullptr : style.c_str());
    SetFont(&font, B_FONT_FAMILY_AND_STYLE);
    if (auto* window = dynamic_cast<KOrvellWindow*>(Window()))
        window->UpdateFontMenu();
}

void KOrvellView::FitInputToFont() {
    BView* output = FindView(kOutputName);
    BView* bar = FindView(kScrollBarName);
    BView* input = FindView(kInputName);
    BFont font;
    GetFont(&font);
    float h = FontLineHeight(font);
    if (output != nullptr) {
        // Heights are corrected by their difference from the present ones, so a repeated call
        // changes nothing. With a view height of 300, h = 15 and no find field the pane should be
        // 279 high; with the find field 261, so dy is -18. The bar and the member pane take the
        // same dy, which keeps their bottoms level with the output pane's.
        float dy = (Bounds().bottom - h - 6 - FindRoom(h)) - output->Bounds().Height();
        output->ResizeBy(0, dy);
        if (bar != nullptr)
            bar->ResizeBy(0, dy);
        if (BView* pane = FindView(KMemberPane::kName))
            pane->ResizeBy(0, dy);
    }
    if (input != nullptr) {
        // Grows upward: the move by -d undoes the shift of the bottom edge. When h goes from 15 to
        // 18, d is 3 and the top rises by 3.
        float d = (h + 2) - input->Bounds().Height();
        input->ResizeBy(0, d);
        input->MoveBy(0, -d);
    }
    // The find field, when shown, between the two, as high as the input line.
    if (auto* find = dynamic_cast<KFindField*>(FindView(KFindField::kName));
        find != nullptr && !find->IsHidden()) {
        // With h = 15 and a bottom of 300 the field lies from 264 to 281, below the output pane's
        // 261 and above the input line's 283.
        float bottom = Bounds().bottom - h - 4;
        find->ResizeTo(Bounds().Width(), h + 2);
        find->MoveTo(0, bottom - (h + 2));
        find->FitLabel();
    }
}

float KOrvellView::FindRoom(float lineHeight) const {
    // The field is h + 2 high, which covers h + 3 rows of pixels, since a rectangle includes both
    // its edges.
    return IsFindShown() ? lineHeight + 3 : 0;
}

bool KOrvellView::IsFindShown() const {
    BView* find = FindView(KFindField::kName);
    return find != nullptr && !find->IsHidden();
}

void KOrvellView::ShowFind(bool show) {
    auto* find = dynamic_cast<KFindField*>(FindView(KFindField::kName));
    BView* input = FindView(kInputName);
    // Already in the wanted state: a second Command+F only brings the focus back to the field.
    // Past this point a call to hide always has a field to hide.
    if (show == IsFindShown()) {
        if (show && find != nullptr)
            find->MakeFocus(true);
        return;
    }
    BFont font;
    GetFont(&font);
    float h = FontLineHeight(font);
    if (show && find == nullptr) {
        KSettingsStore::Snapshot settings = KSettingsStore::Current();
        BRect bounds = Bounds();
        // Between the output pane, which gives up its bottom, and the input line.
        float bottom = bounds.bottom - h - 4;
        find = new KFindField(BRect(0, bottom - (h + 2), bounds.right, bottom), font,
                              settings->textColor, settings->backgroundColor);
        AddChild(find);
    } else if (show) {
        find->Show();
    } else {
        // Hidden, not removed, so that the next opening reuses the same field.
        find->Hide();
    }
    // After the change of visibility, because FindRoom asks whether the field is hidden.
    FitInputToFont();
    if (show) {
        find->MakeFocus(true);
        find->SelectAll();
    } else if (input != nullptr) {
        input->MakeFocus(true);
    }
}

// Member pane.

void KOrvellView::AddMemberPane() {
    if (MemberPane() != nullptr)
        return;
    BFont font;
    GetFont(&font);
    rgb_color text;
    rgb_color background;
    {
        KSettingsStore::Snapshot settings = KSettingsStore::Current();
        text = settings->textColor;
        background = settings->backgroundColor;
    }
    const BRect bounds = Bounds();
    const BView* output = FindView(kOutputName);
    // Taken from the output pane and not from the view, so that the pane also ends in the right
    // place when the find field is open.
    const float bottom = output != nullptr ? output->Frame().bottom : bounds.bottom;
    ShiftOutputEdge(-kMemberPaneWidth);
    // The + 1 makes the pane exactly 140 pixels wide: with a right edge of 400 it runs from 261 to
    // 400, and its Width() is 139. That is why the other methods add 1 to Width().
    AddChild(new KMemberPane(BRect(bounds.right - kMemberPaneWidth + 1, 0, bounds.right, bottom),
                             font, text, background));
    FitOutputText();
}

KMemberPane* KOrvellView::MemberPane() const {
    return dynamic_cast<KMemberPane*>(FindView(KMemberPane::kName));
}

bool KOrvellView::MemberPaneShown() const {
    const KMemberPane* pane = MemberPane();
    return pane != nullptr && !pane->IsHidden();
}

void KOrvellView::ShowMemberPane(bool shown) {
    KMemberPane* pane = MemberPane();
    if (pane == nullptr || shown == !pane->IsHidden())
        return;
    // The present width and not kMemberPaneWidth, as the divider may have been dragged since.
    const float width = pane->Bounds().Width() + 1;
    if (shown) {
        // Room is made before the pane appears, and below it is given back only once the pane is
        // hidden, so the output pane does not run under a visible member pane.
        ShiftOutputEdge(-width);
        pane->Show();
    } else {
        pane->Hide();
        ShiftOutputEdge(width);
    }
    FitOutputText();
}

void KOrvellView::SetMemberPaneWidth(float width) {
    KMemberPane* pane = MemberPane();
    if (pane == nullptr || pane->IsHidden())
        return;
    // At most half the view, but never under the minimum: std::clamp needs its upper bound no
    // smaller than its lower. In a view 60 wide, half would be 30, so 40 is used.
    const float most = std::max(kMinMemberPaneWidth, Bounds().Width() / 2);
    width = std::round(std::clamp(width, kMinMemberPaneWidth, most));
    // Positive when the pane widens. A request for 250 in a view 400 wide is cut to 200; from 140
    // that gives dx = 60, so the output pane loses 60 and the member pane moves left and grows by
    // 60, its right edge staying put.
    const float dx = width - (pane->Bounds().Width() + 1);
    if (dx == 0)
        return;
    ShiftOutputEdge(-dx);
    pane->MoveBy(-dx, 0);
    pane->ResizeBy(dx, 0);
    FitOutputText();
}

// A negative dx narrows the output pane. The caller must call FitOutputText afterwards: this
// view's own frame does not change, so FrameResized is not called for it.
void KOrvellView::ShiftOutputEdge(float dx) {
    if (BView* output = FindView(kOutputName))
        output->ResizeBy(dx, 0);
    if (BView* bar = FindView(kScrollBarName))
        bar->MoveBy(dx, 0);
}
