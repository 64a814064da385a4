// A nickname the client has seen, and the channels it was seen on.
#pragma once

#include <set>
#include <string>

class KIRCUser {
public:
    explicit KIRCUser(std::string nick);
    virtual ~KIRCUser() = default;

    void SetNick(const std::string& name);
    void AddChannel(const std::string& name);
    void RemoveChannel(const std::string& name);

    std::string nick;
    // Iterated in plain byte order, case-sensitively.
    std::set<std::string> channels;
};
