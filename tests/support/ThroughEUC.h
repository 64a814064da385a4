// A line converted by its two steps through EUC, each over the whole line into buffers of the
// line limit: the result that the one-pass conversions must give for every line.
#pragma once

#include <string>
#include <string_view>

// As received: JIS to EUC, then EUC to UTF-8.
std::string FromJISThroughEUC(std::string_view jis);
// As sent: UTF-8 to EUC with the cut at the limit and the ESC rule, then EUC to JIS.
std::string ToJISThroughEUC(std::string_view utf8);
