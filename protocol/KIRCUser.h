// A nickname the client has seen, and the channels it was seen on.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

class KIRCUser {
public:
    explicit KIRCUser(std::string nick);
    virtual ~KIRCUser() = default;

    void SetNick(const std::string& name);
    void AddChannel(std::string_view name);
    void RemoveChannel(std::string_view name);

    std::string nick;
    // Iterated in plain byte order, case-sensitively.
    std::set<std::string, std::less<>> channels;
};
