#include "ui/KOrvellWindow.h"

#include <mutex>

#include <app/Message.h>
#include <app/Messenger.h>

#include "app/MessageCodes.h"
#include "config/KPreference.h"
#include "connection/KIRCConnection.h"

namespace {

std::mutex gObserverLock;
KOrvellWindow::PrintObserver gObserver;

} // namespace

KOrvellWindow::KOrvellWindow(BRect frame, const char* title)
    : BWindow(frame, title, B_TITLED_WINDOW_LOOK, B_NORMAL_WINDOW_FEEL, B_OUTLINE_RESIZE,
              B_CURRENT_WORKSPACE) {}

KOrvellWindow::~KOrvellWindow() = default;

void KOrvellWindow::MessageReceived(BMessage* message) {
    switch (message->what) {
    case kMsgConnect:
    case kMsgDisconnect:
        if (connection != nullptr)
            BMessenger(connection).SendMessage(message->what);
        break;
    case kMsgPrint:
        PrintMessage(message);
        break;
    default:
        BWindow::MessageReceived(message);
        break;
    }
}

bool KOrvellWindow::QuitRequested() {
    if (connection != nullptr) {
        if (connection->PrivateWindow() == this) {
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
}

void KOrvellWindow::SetPrintObserver(PrintObserver observer) {
    std::lock_guard lock(gObserverLock);
    gObserver = std::move(observer);
}

void KOrvellWindow::PrintMessage(BMessage* message) {
    std::string code;
    std::string text;
    message->FindString(kFieldCode, &code);
    message->FindString(kFieldText, &text);
    PrintObserver observer;
    {
        std::lock_guard lock(gObserverLock);
        observer = gObserver;
    }
    if (observer)
        observer(this, code, text);
}
