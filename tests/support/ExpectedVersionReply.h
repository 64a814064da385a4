// The CTCP VERSION reply the program must give on this machine: its name and version, then the
// system as uname(2) names it here.
#pragma once

#include <string>

#include <sys/utsname.h>

inline std::string ExpectedVersionReply() {
    utsname names{};
    uname(&names);
    return std::string("VERSION Orvellan 1.0d8 (1998-12-21) :") + names.sysname + " " +
           names.machine;
}
