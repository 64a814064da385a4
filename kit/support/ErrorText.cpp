#include <support/ErrorText.h>

#include <cstring>

namespace {

// strerror_r comes in two shapes; each overload takes the text from the one it is given.
[[maybe_unused]] const char* TextFrom(int result, const char* buffer) {
    return result == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* TextFrom(const char* result, const char*) {
    return result;
}

} // namespace

std::string ErrorText(int error) {
    char buffer[256] = {};
    return TextFrom(strerror_r(error, buffer, sizeof buffer), buffer);
}
