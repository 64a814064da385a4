// The row of menu titles at the top of a window, drawn by the window's thread.
//
// A click on a title opens its menu as a pop-up window of its own, with its own looper, so the
// menus follow the mouse and the keyboard even while the window is busy. Before a menu opens,
// and before a Command key is matched against the items' shortcuts, the window's
// MenusBeginning runs, so that what the menus show is current. The pop-up sends the chosen item
// back here, where it is invoked on the window's thread.
#pragma once

#include <vector>

#include <app/Messenger.h>
#include <interface/Menu.h>

class BMenuItem;

enum menu_bar_border { B_BORDER_FRAME, B_BORDER_CONTENTS, B_BORDER_EACH_ITEM };

class BMenuBar : public BMenu {
public:
    // With resizeToFit the bar takes its window's width and the height its font needs as soon
    // as it is attached.
    BMenuBar(BRect frame, const char* name,
             uint32 resizingMode = B_FOLLOW_LEFT_RIGHT | B_FOLLOW_TOP,
             menu_layout layout = B_ITEMS_IN_ROW, bool resizeToFit = true);
    ~BMenuBar() override;

    // The first bar attached to a window becomes its key menu bar.
    void AttachedToWindow() override;
    void DetachedFromWindow() override;
    void Draw(BRect updateRect) override;
    void MouseDown(BPoint where) override;
    void MouseMoved(BPoint where, uint32 transit, const BMessage* dragMessage) override;
    void MessageReceived(BMessage* message) override;
    bool InvokeShortcut(uint32 key, uint32 modifiers) override;

    // Opens the menu of the title at index, as a click on the title does. False when there is
    // no such title or it is disabled.
    bool OpenMenu(int32 index);
    // The title whose menu is open now, or -1.
    int32 OpenTitle() const { return openTitle_; }
    // The title under a point of the bar, or -1, and a title's place in the bar.
    int32 TitleAt(BPoint where) const;
    BRect TitleFrame(int32 index) const;

protected:
    void ItemsChanged() override;

private:
    void LayOutTitles();
    float PreferredHeight() const;
    void SessionEnded();
    void CloseSession();
    void InvokePath(BMessage* message);

    bool resizeToFit_;
    std::vector<BRect> titles_;
    int32 openTitle_ = -1;
    int32 session_ = 0;
    bool sessionOpen_ = false;
    BMessenger sessionWindow_;
};
