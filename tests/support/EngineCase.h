// One row of a scenario table: server lines in; the display lines expected in each window, the
// lines expected on the wire and the state expected after them out. Each row runs against a
// fresh session whose nickname is "me".
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/EngineScenario.h"

using Lines = std::vector<std::string>;
using Users = std::vector<UserRecord>;
// A template text for a key of the format table.
using Templates = std::map<std::string, std::string>;

// Only what a row names is checked.
struct After {
    std::optional<std::string> nickname = std::nullopt;
    std::optional<bool> away = std::nullopt;
    std::optional<Users> users = std::nullopt;
    // Targets of the open windows, in slot order; the private window's is the nickname.
    std::optional<Lines> windows = std::nullopt;
    std::optional<bool> connected = std::nullopt;
};

struct EngineCase {
    const char* description;
    // Fed first, to set the scene; what they show and send is not checked.
    Lines before;
    Lines lines;
    Windows shown;
    Lines wire;
    After after = {};
    // Applied after the scene is set.
    Templates templates = {};
};

void RunCases(const std::vector<EngineCase>& cases);

// The CTCP form of a text: the delimiter, the text, the delimiter.
std::string Ctcp(const std::string& text);
