// The channels that have a window, in the order their windows opened. A channel is found by
// the server's case rules; it keeps the spelling of the JOIN that opened it, and its window the
// title it was opened with (a short name for a masked channel).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/KCaseMapping.h"
#include "protocol/KChannelMembers.h"

struct KChannelWindow {
    std::string name;  // as the server spelled it in the JOIN that opened the window
    std::string title; // the window's own name: the name, or its short form
    std::string key;   // the name under the case rules in use
    // False once the user has been kicked out: the window stays, the channel is left.
    bool joined = true;
    // The name's bytes in the server's JOIN echo (KChannelWire); empty when not known.
    std::string wire;
    KChannelMembers members;
    // The key of the JOIN that joined it, if one was given; and whether to join it again once
    // the link is back (it was joined when the link went down).
    std::string joinKey;
    bool rejoin = false;
};

class KChannelList {
public:
    KChannelList() = default;
    // It remembers a window by its address.
    KChannelList(const KChannelList&) = delete;
    KChannelList& operator=(const KChannelList&) = delete;

    // The channel of that name under the case rules; null when it has no window.
    KChannelWindow* Find(std::string_view name);
    const KChannelWindow* Find(std::string_view name) const;
    // The channel whose window has that title, exactly.
    const KChannelWindow* FindByTitle(std::string_view title) const;
    void Add(std::string name, std::string title, std::string wire = {});
    // Forgets the channel of that name, if it has a window.
    void Remove(std::string_view name);
    // New rules make new keys.
    void SetCaseMapping(const KCaseMapping& mapping);

    const std::vector<KChannelWindow>& All() const { return channels_; }
    std::vector<KChannelWindow>& All() {
        Forget();
        return channels_;
    }

    // Names looked up from now on that lie within text, which must stay as it is until the
    // next call, are remembered by their place: a line asks for its channel several times.
    void RememberWithin(std::string_view text) {
        within_ = text;
        Forget();
    }

private:
    const KChannelWindow* Search(std::string_view name) const;
    void Forget() const { lastValid_ = false; }

    KCaseMapping mapping_{KCaseMapping::Rules::kRfc1459};
    std::vector<KChannelWindow> channels_;
    // The text whose names are remembered, and the last such name with what it found.
    std::string_view within_;
    mutable std::string_view lastName_;
    mutable const KChannelWindow* lastFound_ = nullptr;
    mutable bool lastValid_ = false;
};
