// Makes the chat windows of channels: cascaded from the front window, in the font of the
// connection's private window.
#pragma once

#include "connection/KWindowFactory.h"

class KChatWindowFactory : public KWindowFactory {
public:
    BWindow* MakeChannelWindow(const std::string& channel, const KChatWindowLink& link) override;
};
