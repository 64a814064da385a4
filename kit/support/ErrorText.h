// The system's text for an error number, safe to ask for on several threads at once.
#pragma once

#include <string>

std::string ErrorText(int error);
