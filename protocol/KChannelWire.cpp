#include "protocol/KChannelWire.h"

#include <algorithm>

namespace {

// A space ends the name; some servers append the joiner's channel status after a BEL.
constexpr std::string_view kNameEnds(" \x07", 2);

// The word after the command, up to the first of ends.
std::string_view FirstParameter(std::string_view line, std::string_view ends) {
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return {};
    const std::string_view target = line.substr(space + 1);
    return target.substr(0, std::min(target.find_first_of(ends), target.size()));
}

std::string_view AfterWord(std::string_view text) {
    text.remove_prefix(std::min(text.find(' '), text.size()));
    return text.substr(std::min(text.find_first_not_of(' '), text.size()));
}

} // namespace

std::string_view KChannelWire::FromJoinEcho(std::string_view wire) {
    if (wire.starts_with(':'))
        wire = AfterWord(wire);
    if (wire.substr(0, wire.find(' ')) != "JOIN")
        return {};
    std::string_view channel = AfterWord(wire);
    if (channel.starts_with(':'))
        channel.remove_prefix(1);
    return channel.substr(0, channel.find_first_of(kNameEnds));
}

std::string_view KChannelWire::Target(std::string_view line) {
    return FirstParameter(line, " ,");
}

namespace {

// The line with lineEnd in the encoding given, the part of it that is target written as
// targetWire.
std::string ConvertReplacing(std::string_view line, std::string_view lineEnd, WireEncoding encoding,
                             std::string_view target, std::string_view targetWire) {
    if (targetWire.empty() || target.empty())
        return ConvertForWire(std::string(line).append(lineEnd), encoding);
    // Each piece ends in ASCII, so the pieces converted one by one make the line converted whole.
    const size_t at = size_t(target.data() - line.data());
    std::string wire = ConvertForWire(line.substr(0, at), encoding);
    wire.append(targetWire);
    wire.append(
        ConvertForWire(std::string(line.substr(at + target.size())).append(lineEnd), encoding));
    return wire;
}

} // namespace

std::string KChannelWire::Convert(std::string_view line, std::string_view lineEnd,
                                  WireEncoding encoding, std::string_view channelWire) {
    return ConvertReplacing(line, lineEnd, encoding, Target(line), channelWire);
}

std::string_view KChannelWire::TargetList(std::string_view line) {
    return FirstParameter(line, " ");
}

std::string KChannelWire::ConvertWithList(std::string_view line, std::string_view lineEnd,
                                          WireEncoding encoding, std::string_view listWire) {
    return ConvertReplacing(line, lineEnd, encoding, TargetList(line), listWire);
}
