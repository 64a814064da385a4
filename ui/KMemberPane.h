// The member list beside the output pane of a channel window: the count of members on top,
// the names below with their scroll bar. Its left edge is the divider: dragged, it asks the
// chat view for a new width. A double click on a name puts the name into the input line.
//
// Threads: the window's.
#pragma once

#include <interface/View.h>

#include "connection/MemberMessage.h"
#include "ui/KMemberList.h"

class BListView;

class KMemberPane : public BView {
public:
    static constexpr const char* kName = "Members";
    static constexpr const char* kListName = "Member List";
    // The width of the divider at the pane's left edge.
    static constexpr float kDividerWidth = 5;
    // Double click on a name. "text": the row's text. To the window.
    static constexpr uint32 kMsgMemberInvoked = FourCC("mbiv");

    KMemberPane(BRect frame, const BFont& font, rgb_color text, rgb_color background);

    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseUp(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void SetFont(const BFont* font, uint32 mask = B_FONT_ALL) override;

    void Apply(KMemberUpdate update);
    const KMemberList& Members() const { return members_; }
    BListView* List() const { return list_; }

private:
    float HeaderHeight() const;
    void LayOutChildren();
    void RemoveRow(int32 row);
    void InsertRow(int32 row);
    void CountChanged();

    KMemberList members_;
    BListView* list_ = nullptr;
    bool dragging_ = false;
    float dragStartX_ = 0;
    float dragStartWidth_ = 0;
};
