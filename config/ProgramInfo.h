// The program's identity strings.
#pragma once

#include <string>

#include <sys/utsname.h>

#include "config/Version.h"

// kProgramVersion is the name the program has always given itself; kReleaseVersion
// (config/Version.h) is this release's number.
inline const std::string kProgramName = "Orvellan";
inline const std::string kProgramVersion = "1.0d8 (1998-12-21)";

// The system this copy runs on, as `uname -sm` names it: told to other users in the VERSION reply.
inline std::string RunningSystem() {
    utsname names{};
    if (uname(&names) != 0)
        return "unknown";
    return std::string(names.sysname) + " " + names.machine;
}

inline const std::string kVersionReply =
    kProgramName + " " + kProgramVersion + " :" + RunningSystem();
inline constexpr const char* kProgramSignature = "application/x-vnd.brannoch-orvellan";
