/*
 * Shows a channel's members: a divider to drag, a header with their count and a scrolling list.
 * Apply changes members_ first and repeats the rows it answers with in the list view, so that a
 * row number means the same member in both. That holds only while both are changed in the same
 * order. A font change fits the list and its scroll bar to the new header height.
 */
#include "ui/KMemberPane.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <interface/ListView.h>
#include <interface/ScrollBar.h>
#include <interface/Window.h>

#include "config/Localized.h"
#include "ui/KOrvellView.h"

namespace {

// TRANSLATORS: above a channel's member list; %s is the number of members.
constexpr const char* kMemberCount = Translatable("%s members");
constexpr float kScrollBarWidth = 14;

} // namespace

KMemberPane::KMemberPane(BRect frame, const BFont& font, rgb_color text, rgb_color background)
    : BView(frame, kName, B_FOLLOW_RIGHT | B_FOLLOW_TOP_BOTTOM, B_WILL_DRAW | B_FRAME_EVENTS) {
    // The base class's own, because the override here uses list_, which is not made yet.
    // HeaderHeight below needs the font.
    BView::SetFont(&font);
    const BRect bounds = Bounds();
    const float top = HeaderHeight();
    // Told of its new size, the list keeps its scroll bar to what it holds, as the output
    // pane does.
    list_ = new BListView(BRect(kDividerWidth, top, bounds.right - kScrollBarWidth, bounds.bottom),
                          kListName, B_FOLLOW_ALL, B_WILL_DRAW | B_FRAME_EVENTS);
    AddChild(list_);
    list_->SetFont(&font);
    list_->SetViewColor(background);
    list_->SetLowColor(background);
    list_->SetHighColor(text);
    list_->SetInvocationMessage(new BMessage(kMsgMemberInvoked));
    AddChild(new BScrollBar(
        BRect(bounds.right - kScrollBarWidth + 1, top - 1, bounds.right + 1, bounds.bottom + 1),
        "Member List ScrollBar", list_, 0, 0, B_VERTICAL));
    SetViewColor(KOrvellView::PanelColor());
    SetHighColor(text);
}

float KMemberPane::HeaderHeight() const {
    font_height height;
    GetFontHeight(&height);
    return std::ceil(height.ascent + height.descent + height.leading) + 4;
}

void KMemberPane::Draw(BRect) {
    const BRect bounds = Bounds();
    // The divider: a raised line the pointer can take.
    SetHighColor(make_color(160, 160, 160));
    StrokeLine(BPoint(1, 0), BPoint(1, bounds.bottom));
    StrokeLine(BPoint(kDividerWidth - 1, 0), BPoint(kDividerWidth - 1, bounds.bottom));
    font_height height;
    GetFontHeight(&height);
    SetHighColor(make_color(0, 0, 0));
    // Smoothed text blends into the low colour, so that must be the panel's.
    SetLowColor(ViewColor());
    const std::string count = LocalizedWith(kMemberCount, std::to_string(members_.Count()));
    DrawString(count.c_str(), BPoint(kDividerWidth + 3, 2 + std::ceil(height.ascent)));
}

void KMemberPane::MouseDown(BPoint where) {
    if (where.x >= kDividerWidth)
        return;
    dragging_ = true;
    // In window coordinates, since the pane's left edge moves during a drag and its own
    // coordinates move with it.
    dragStartX_ = ConvertToWindow(where).x;
    dragStartWidth_ = Bounds().Width() + 1;
}

void KMemberPane::MouseUp(BPoint) {
    dragging_ = false;
}

// Reckoned from the start of the drag: a pane 150 wide, grabbed at x 500, asks for 170 with the
// pointer at 480.
void KMemberPane::MouseMoved(BPoint where, uint32, const BMessage*) {
    if (!dragging_)
        return;
    auto* chat = dynamic_cast<KOrvellView*>(Parent());
    if (chat == nullptr)
        return;
    // Left widens the pane.
    chat->SetMemberPaneWidth(dragStartWidth_ + (dragStartX_ - ConvertToWindow(where).x));
}

void KMemberPane::SetFont(const BFont* font, uint32 mask) {
    BView::SetFont(font, mask);
    list_->SetFont(font, mask);
    LayOutChildren();
    Invalidate();
}

// Top and height change by opposite amounts, so the bottom edges stay. When the header grows from
// 18 to 22, dy is 4: the list moves down 4 and loses 4 in height.
void KMemberPane::LayOutChildren() {
    const float top = HeaderHeight();
    const float dy = top - list_->Frame().top;
    if (dy == 0)
        return;
    list_->MoveBy(0, dy);
    list_->ResizeBy(0, -dy);
    if (BScrollBar* bar = list_->ScrollBar(B_VERTICAL)) {
        bar->MoveBy(0, dy);
        bar->ResizeBy(0, -dy);
    }
}

void KMemberPane::Apply(KMemberUpdate update) {
    if (!update.change) {
        members_.Replace(std::move(update.members));
        list_->SetItems(members_.Rows());
        CountChanged();
        return;
    }
    KMemberChange& change = *update.change;
    int32 removed = -1;
    switch (change.kind) {
    case KMemberChange::Kind::kJoin:
    case KMemberChange::Kind::kStatus: {
        const int32 row = members_.Add(change.member, &removed);
        // The old row goes first, since the new row number was counted without it.
        RemoveRow(removed);
        InsertRow(row);
        break;
    }
    case KMemberChange::Kind::kLeave:
        RemoveRow(members_.Remove(change.member.nick));
        break;
    case KMemberChange::Kind::kRename: {
        int32 removedTo = -1;
        const int32 row = members_.Rename(change.member.nick, change.newNick, &removed, &removedTo);
        // Each row number counts on the step before it being done. In a, b, c of one rank, a
        // renamed to c leaves row 0, the old c then leaves row 1, and the new c goes in at 1.
        RemoveRow(removed);
        RemoveRow(removedTo);
        if (row >= 0)
            InsertRow(row);
        break;
    }
    case KMemberChange::Kind::kSpoke:
        members_.Spoke(change.member.nick);
        // Neither the rows nor the count change, so nothing is redrawn.
        return;
    }
    CountChanged();
}

void KMemberPane::RemoveRow(int32 row) {
    if (row >= 0)
        list_->RemoveItem(row);
}

void KMemberPane::InsertRow(int32 row) {
    list_->InsertItem(row, KMemberList::RowText(members_.At(size_t(row))));
}

void KMemberPane::CountChanged() {
    Invalidate(BRect(kDividerWidth, 0, Bounds().right, HeaderHeight() - 1));
}
