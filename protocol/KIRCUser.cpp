#include "protocol/KIRCUser.h"

#include <utility>

KIRCUser::KIRCUser(std::string nick) : nick(std::move(nick)) {}

void KIRCUser::SetNick(const std::string& name) {
    nick = name;
}

void KIRCUser::AddChannel(const std::string& name) {
    channels.insert(name);
}

void KIRCUser::RemoveChannel(const std::string& name) {
    channels.erase(name);
}
