#include "protocol/KChannelList.h"

#include <algorithm>
#include <utility>

KChannelWindow* KChannelList::Find(std::string_view name) {
    return const_cast<KChannelWindow*>(std::as_const(*this).Find(name));
}

const KChannelWindow* KChannelList::Find(std::string_view name) const {
    if (channels_.empty())
        return nullptr;
    // An ASCII name is folded as it is compared; any other is converted to its key once.
    const bool wireForm = KCaseMapping::IsWireForm(name);
    const std::string key = wireForm ? std::string() : mapping_.Key(name);
    auto found =
        std::find_if(channels_.begin(), channels_.end(), [&](const KChannelWindow& channel) {
            return wireForm ? mapping_.WireFormHasKey(name, channel.key) : channel.key == key;
        });
    return found == channels_.end() ? nullptr : &*found;
}

const KChannelWindow* KChannelList::FindByTitle(std::string_view title) const {
    auto found =
        std::find_if(channels_.begin(), channels_.end(),
                     [&](const KChannelWindow& channel) { return channel.title == title; });
    return found == channels_.end() ? nullptr : &*found;
}

void KChannelList::Add(std::string name, std::string title, std::string wire) {
    std::string key = mapping_.Key(name);
    channels_.push_back(
        {std::move(name), std::move(title), std::move(key), true, std::move(wire), {}});
    channels_.back().members.SetCaseMapping(mapping_);
}

void KChannelList::Remove(std::string_view name) {
    if (const KChannelWindow* channel = Find(name))
        channels_.erase(channels_.begin() + (channel - channels_.data()));
}

void KChannelList::SetCaseMapping(const KCaseMapping& mapping) {
    if (mapping == mapping_)
        return;
    mapping_ = mapping;
    for (KChannelWindow& channel : channels_) {
        channel.key = mapping_.Key(channel.name);
        channel.members.SetCaseMapping(mapping_);
    }
}
