// The reading of a received line sixty-four bytes at a time, where the processor has AVX-512
// (BW): a load masked to the line's end reads a short line or the last block in place, so that
// the usual line takes two or three blocks and no copy.
#pragma once

#include <string>
#include <string_view>

class MaskedScan {
public:
    static bool Available();

    // What ReadIncoming gives; only where Available().
    static std::string_view ReadLine(std::string_view wire, std::string& room);
};
