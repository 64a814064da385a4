// The reader's framing: any byte stream, cut into receives of any sizes, gives the same lines
// as the stream taken whole, and every line is one the connection can take.
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzChecks.h"
#include "connection/KLineAssembler.h"

namespace {

// The largest receive the reader makes.
constexpr size_t kReceiveSize = 1023;

// Feeds the stream in pieces of the given sizes, cycling through them; 0 takes it whole.
std::vector<std::string> Frame(std::string_view stream, const std::vector<size_t>& sizes) {
    KLineAssembler assembler;
    std::vector<std::string> lines;
    auto emit = [&](std::string_view line) { lines.emplace_back(line); };
    size_t next = 0;
    for (size_t at = 0; at < stream.size();) {
        size_t size = sizes.empty() ? stream.size() : sizes[next++ % sizes.size()];
        size = std::min(size, stream.size() - at);
        assembler.Feed(stream.data() + at, size, emit);
        at += size;
    }
    return lines;
}

bool IsWholeLine(std::string_view line) {
    return !line.empty() && line.size() <= size_t(KLineAssembler::kLineCapacity) &&
           line.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    // The first two bytes seed the sizes of the receives; the rest is the stream.
    std::minstd_rand random(uint32_t(data[0]) << 8 | data[1]);
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::vector<size_t> sizes(16);
    for (size_t& receive : sizes)
        receive = 1 + random() % (random() % 2 ? 8 : kReceiveSize);

    const std::vector<std::string> whole = Frame(stream, {});
    for (const std::string& line : whole)
        fuzz::Require(IsWholeLine(line), "a framed line is non-empty, short enough and whole");
    fuzz::Require(Frame(stream, sizes) == whole, "receives of any sizes give the same lines");
    fuzz::Require(Frame(stream, {1}) == whole, "single bytes give the same lines");
    return 0;
}
