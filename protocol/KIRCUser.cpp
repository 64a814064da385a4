#include "protocol/KIRCUser.h"

#include <utility>

KIRCUser::KIRCUser(std::string nick) : nick(std::move(nick)) {}

void KIRCUser::SetNick(const std::string& name) {
    nick = name;
}

void KIRCUser::AddChannel(std::string_view name) {
    // A name is made only for a channel the record does not hold yet.
    if (channels.find(name) == channels.end())
        channels.emplace(name);
}

void KIRCUser::RemoveChannel(std::string_view name) {
    if (auto found = channels.find(name); found != channels.end())
        channels.erase(found);
}
