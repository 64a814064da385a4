/*
 * Converts whole texts through one iconv descriptor, opened in the constructor and closed in the
 * destructor. Each conversion first resets the shift state, so an earlier text, even a refused
 * one, does not affect the next.
 */
#include "tests/support/IconvConverter.h"

namespace {

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

} // namespace

IconvConverter::IconvConverter(const char* to, const char* from)
    : descriptor_(iconv_open(to, from)) {}

IconvConverter::~IconvConverter() {
    if (descriptor_ != kNoDescriptor)
        iconv_close(descriptor_);
}

std::optional<std::string> IconvConverter::Convert(std::string_view text) {
    if (descriptor_ == kNoDescriptor)
        return std::nullopt;
    // No encoding of these takes more than eight bytes for one.
    const size_t room = text.size() * 8 + 16;
    // The buffer only grows: 10 bytes of text ask for 10 * 8 + 16 = 96, which a shorter text then
    // reuses.
    if (output_.size() < room)
        output_.resize(room);
    iconv(descriptor_, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    char* out = output_.data();
    size_t outLeft = output_.size();
    // A sequence cut off at the end of the text makes the first call fail too.
    if (iconv(descriptor_, &in, &inLeft, &out, &outLeft) == static_cast<size_t>(-1) ||
        iconv(descriptor_, nullptr, nullptr, &out, &outLeft) == static_cast<size_t>(-1))
        return std::nullopt;
    return std::string(output_.data(), output_.size() - outLeft);
}

std::optional<std::string> Iconv(const char* to, const char* from, std::string_view text) {
    return IconvConverter(to, from).Convert(text);
}
