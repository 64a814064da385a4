#include "ui/KOrvellWindow.h"

#include <memory>

#include <app/Application.h>
#include <app/Message.h>
#include <app/Messenger.h>
#include <interface/InterfaceDefs.h>

#include "app/MessageCodes.h"
#include "config/KPreference.h"
#include "connection/KIRCConnection.h"
#include "ui/KOrvellFilter.h"
#include "ui/KOrvellView.h"

namespace {

// Come forward: sent to a chat window by another one, so that no window locks another.
// No fields. Private to the chat windows.
constexpr uint32 kMsgComeForward = FourCC("fwd_");

// Where the pointer goes when the focus follows the mouse: on the title tab, relative to the
// frame's top-left corner.
constexpr float kTitleTabX = 16;
constexpr float kTitleTabY = -19;

// The Command menu's items about the window's target.
struct TargetCommand {
    uint32 what;
    const char* verb;
};
constexpr TargetCommand kTargetCommands[] = {
    {kMsgList, "LIST "},
    {kMsgTopic, "TOPIC "},
    {kMsgNames, "NAMES "},
};

} // namespace

struct KOrvellWindow::Command {
    uint32 what;
    void (KOrvellWindow::*handle)(BMessage* message);
};

const KOrvellWindow::Command KOrvellWindow::kCommands[] = {
    {kMsgConnect, &KOrvellWindow::ForwardToConnection},
    {kMsgDisconnect, &KOrvellWindow::ForwardToConnection},
    {kMsgPrint, &KOrvellWindow::PrintMessage},
    {kMsgChannelSelect, &KOrvellWindow::SelectChannel},
    {kMsgAway, &KOrvellWindow::ToggleAway},
    {kMsgList, &KOrvellWindow::SendTargetCommand},
    {kMsgTopic, &KOrvellWindow::SendTargetCommand},
    {kMsgNames, &KOrvellWindow::SendTargetCommand},
    {kMsgComeForward, &KOrvellWindow::ComeForward},
    {kMsgPacedLine, &KOrvellWindow::ShowPacedLine},
};

KOrvellWindow::KOrvellWindow(BRect frame, const char* title)
    : BWindow(frame, title, B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_OUTLINE_RESIZE,
              B_CURRENT_WORKSPACE) {
    filter = new KOrvellFilter;
    BView* menuBar = MakeMenuBar();
    AddChild(menuBar);

    // Directly under the menu bar, down to the bottom.
    BRect viewFrame = Bounds();
    BRect barFrame = menuBar->Frame();
    viewFrame.top = (barFrame.bottom - barFrame.top) + 1;
    auto* view = new KOrvellView(viewFrame, kChatViewName);
    AddChild(view);
    BFont font;
    {
        KPreference::ReadGuard guard;
        font = KPreference::Instance()->font;
    }
    view->SetFont(&font, B_FONT_ALL);
    UpdateFontMenu();
    AddCommonFilter(filter);
}

KOrvellWindow::~KOrvellWindow() {
    if (RemoveCommonFilter(filter))
        delete filter;
}

void KOrvellWindow::MessageReceived(BMessage* message) {
    for (const Command& command : kCommands) {
        if (command.what == message->what) {
            (this->*command.handle)(message);
            return;
        }
    }
    BWindow::MessageReceived(message);
}

void KOrvellWindow::DispatchMessage(BMessage* message, BHandler* handler) {
    if (message->what != kMsgSizeChange && message->what != kMsgFontChange) {
        BWindow::DispatchMessage(message, handler);
        return;
    }
    auto* view = dynamic_cast<KOrvellView*>(FindView(kChatViewName));
    if (view == nullptr)
        return;
    if (message->what == kMsgSizeChange)
        view->ChangeFontSize(message);
    else
        view->ChangeFontFamily(message);
}

bool KOrvellWindow::QuitRequested() {
    if (connection != nullptr) {
        if (connection->IsPrivateWindow(this)) {
            connection->Disconnect();
        } else {
            std::string part;
            {
                KPreference::ReadGuard guard;
                part = KPreference::Instance()->partMessage;
            }
            connection->SendLine("PART " + target + " :" + part);
        }
        BMessage closed(kMsgWindowClosed);
        closed.AddPointer(kFieldWindow, this);
        BMessenger(connection).SendMessage(&closed);
    }
    return BWindow::QuitRequested();
}

void KOrvellWindow::SetTarget(const std::string& name) {
    target = name;
}

void KOrvellWindow::SetConnection(KIRCConnection* c) {
    connection = c;
    if (c != nullptr)
        MenusBeginning();
}

void KOrvellWindow::ForwardToConnection(BMessage* message) {
    if (connection != nullptr)
        BMessenger(connection).SendMessage(message->what);
}

void KOrvellWindow::SelectChannel(BMessage* message) {
    int32 index;
    if (connection == nullptr || message->FindInt32(kFieldIndex, &index) != B_OK)
        return;
    KOrvellWindow* chosen = connection->WindowAt(index);
    if (chosen == nullptr)
        return;
    if ((modifiers() & B_OPTION_KEY) != 0)
        connection->MinimizeOthers(chosen);
    BringForward(chosen);
}

void KOrvellWindow::ToggleAway(BMessage* /*message*/) {
    if (connection == nullptr)
        return;
    // The server's reply sets or clears the flag, not the window.
    if (connection->away) {
        connection->SendLine("AWAY");
        return;
    }
    std::string away;
    {
        KPreference::ReadGuard guard;
        away = KPreference::Instance()->awayMessage;
    }
    connection->SendLine("AWAY :" + away);
}

void KOrvellWindow::SendTargetCommand(BMessage* message) {
    if (connection == nullptr)
        return;
    for (const TargetCommand& command : kTargetCommands) {
        if (command.what == message->what)
            connection->SendLine(command.verb + target);
    }
}

void KOrvellWindow::BringForward(KOrvellWindow* window) {
    BMessenger(window).SendMessage(kMsgComeForward);
}

void KOrvellWindow::ComeForward(BMessage* /*message*/) {
    if (focus_follows_mouse()) {
        // On the title tab, so that the window keeps the focus it is given.
        BRect frame = Frame();
        set_mouse_position(int32(frame.left + kTitleTabX), int32(frame.top + kTitleTabY));
        if (be_app != nullptr)
            be_app->SetCursor(B_HAND_CURSOR);
    }
    Activate(true);
}
