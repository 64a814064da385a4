// The program's identity strings.
#pragma once

#include <string>

inline const std::string kProgramName = "Orvellan";
inline const std::string kProgramVersion = "1.0d8 (1998-12-21)";
inline const std::string kVersionReply = kProgramName + " " + kProgramVersion + " :BeOS for Intel R3";
inline constexpr const char* kProgramSignature = "application/x-vnd.brannoch-orvellan";
