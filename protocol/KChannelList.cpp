/*
 * Keeps the channels in a vector and finds one by comparing stored keys with the name, the first
 * match winning. Find puts a one-entry memory before that search, for names lying inside the text
 * given to RememberWithin. The pointers it returns lead into the vector, so adding or removing a
 * channel can invalidate them.
 */
#include "protocol/KChannelList.h"

#include <algorithm>
#include <functional>
#include <utility>

KChannelWindow* KChannelList::Find(std::string_view name) {
    return const_cast<KChannelWindow*>(std::as_const(*this).Find(name));
}

const KChannelWindow* KChannelList::Find(std::string_view name) const {
    // Compares place and length, not characters. A remembered null is an answer too.
    if (lastValid_ && name.data() == lastName_.data() && name.size() == lastName_.size())
        return lastFound_;
    const KChannelWindow* found = Search(name);
    const std::less<const char*> before;
    // std::less orders pointers into unrelated buffers, which a plain < does not promise. A name
    // stored elsewhere is not remembered, since its memory could later hold another name.
    if (!name.empty() && !before(name.data(), within_.data()) &&
        !before(within_.data() + within_.size(), name.data() + name.size())) {
        lastName_ = name;
        lastFound_ = found;
        lastValid_ = true;
    }
    return found;
}

const KChannelWindow* KChannelList::Search(std::string_view name) const {
    // An ASCII name is its own wire form, folded as it is compared; only a name beyond ASCII
    // needs its key made, and only when no ASCII comparison found it.
    for (const KChannelWindow& channel : channels_) {
        if (mapping_.AsciiNameHasKey(name, channel.key))
            return &channel;
    }
    if (channels_.empty() || KCaseMapping::IsWireForm(name))
        return nullptr;
    const std::string key = mapping_.Key(name);
    for (const KChannelWindow& channel : channels_) {
        if (channel.key == key)
            return &channel;
    }
    return nullptr;
}

const KChannelWindow* KChannelList::FindByTitle(std::string_view title) const {
    auto found =
        std::find_if(channels_.begin(), channels_.end(),
                     [&](const KChannelWindow& channel) { return channel.title == title; });
    return found == channels_.end() ? nullptr : &*found;
}

void KChannelList::Add(std::string name, std::string title, std::string wire) {
    Forget();
    // Made while name still holds its text; the next statement moves it away.
    std::string key = mapping_.Key(name);
    channels_.push_back(
        {std::move(name), std::move(title), std::move(key), true, std::move(wire), {}, {}, false});
    // A new member list starts with kRfc1459, whatever rules this list uses.
    channels_.back().members.SetCaseMapping(mapping_);
}

void KChannelList::Remove(std::string_view name) {
    Forget();
    if (const KChannelWindow* channel = Find(name))
        channels_.erase(channels_.begin() + (channel - channels_.data()));
}

void KChannelList::SetCaseMapping(const KCaseMapping& mapping) {
    if (mapping == mapping_)
        return;
    Forget();
    mapping_ = mapping;
    for (KChannelWindow& channel : channels_) {
        // Made from the name, as a key has lost the spelling: "{a}" may stand for "[a]", which
        // kAscii keeps apart.
        channel.key = mapping_.Key(channel.name);
        channel.members.SetCaseMapping(mapping_);
    }
}
