// Makes the chat windows a connection opens for its channels. The application supplies it, so
// that the connection knows windows only as loopers to post to.
#pragma once

#include <memory>
#include <string>

#include <app/Messenger.h>

#include "connection/KConnectionStatus.h"
#include "connection/KWindowSlots.h"

class BWindow;

// What a chat window keeps of its connection: where to post, the window list for the Channel
// menu, the state for the other menus. All of it may be used from the window's thread.
struct KChatWindowLink {
    BMessenger connection;
    std::shared_ptr<const KWindowSlots> windows;
    std::shared_ptr<const KConnectionStatus> status;
};

class KWindowFactory {
public:
    virtual ~KWindowFactory() = default;

    // A new chat window for the channel, hidden and not yet running: the connection registers
    // it, then shows it. Null when no window can be made. Called on the connection's thread.
    virtual BWindow* MakeChannelWindow(const std::string& channel, const KChatWindowLink& link) = 0;
};
