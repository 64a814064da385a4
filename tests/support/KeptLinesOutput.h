// A session's output that keeps the lines sent, without their line ends, and the ticks asked
// for, and shows nothing: for tests that look only at what goes on the wire and at its pace.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "protocol/KSessionOutput.h"

class KeptLinesOutput : public KSessionOutput {
public:
    bool SendLine(std::string wire) override {
        sent.push_back(wire.substr(0, wire.find("\r\n")));
        return true;
    }
    void Show(KDisplayTarget, std::string_view, std::string) override {}
    bool OpenChannel(std::string_view) override { return true; }
    void CloseChannel(std::string_view) override {}
    void NicknameChanged(std::string_view) override {}
    void Registered() override {}
    void EndLink(KLinkEnd) override {}
    void ScheduleTick(bigtime_t delay) override { ticks.push_back(delay); }

    std::vector<std::string> sent;
    std::vector<bigtime_t> ticks;
};
