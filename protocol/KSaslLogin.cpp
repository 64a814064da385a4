/*
 * Turns the settings into a SASL login, matches it against the mechanisms a server offers, and
 * prepares the client's answer. FromSettings copies what the login needs, so OfferedBy and Answer
 * work without the settings. Answer builds the message and Chunks encodes and splits it into
 * lines.
 */
#include "protocol/KSaslLogin.h"

#include <strings.h>

#include <openssl/evp.h>

#include "config/KSettings.h"

namespace {

constexpr std::string_view kPlain = "PLAIN";
constexpr std::string_view kExternal = "EXTERNAL";

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string Base64(std::string_view bytes) {
    // Four characters for every three bytes begun, plus the NUL that EVP_EncodeBlock writes: 4
    // bytes need 9. The returned length leaves the NUL out, so the text shrinks to 8.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                        reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
    text.resize(size_t(length));
    return text;
}

} // namespace

std::optional<KSaslLogin> KSaslLogin::FromSettings(const KSettings& settings) {
    const bool external = SameWord(settings.saslMechanism, kExternal);
    // PLAIN needs an account to log in with; EXTERNAL goes on without one, and its secret stays
    // empty.
    if (!external && settings.saslAccount.empty())
        return std::nullopt;
    KSaslLogin login;
    // The two mechanisms the program speaks; any other name is taken as PLAIN.
    login.mechanism_ = external ? kExternal : kPlain;
    login.account_ = settings.saslAccount;
    if (!external)
        login.secret_ = TakesServerPassword(settings) ? settings.password : settings.saslPassword;
    // Only "false", in any letter case, makes the login optional; an unset value leaves it
    // required.
    login.required_ = !SameWord(settings.saslRequired, "false");
    return login;
}

bool KSaslLogin::TakesServerPassword(const KSettings& settings) {
    return !SameWord(settings.saslMechanism, kExternal) && !settings.saslAccount.empty() &&
           settings.saslPassword.empty();
}

bool KSaslLogin::OfferedBy(std::string_view value) const {
    // An empty value names no mechanisms to choose from, so it does not rule this one out.
    if (value.empty())
        return true;
    while (!value.empty()) {
        const size_t comma = std::min(value.find(','), value.size());
        if (SameWord(value.substr(0, comma), mechanism_))
            return true;
        // Skips the comma too, but never past the end, since the last word has none after it.
        value.remove_prefix(std::min(comma + 1, value.size()));
    }
    return false;
}

std::vector<std::string> KSaslLogin::Answer() const {
    if (mechanism_ == kPlain) {
        // The identity to act as, the identity proved, and its password.
        std::string message = account_;
        // The NUL separators are appended by count, because a string literal would end at them.
        message.append(1, '\0').append(account_).append(1, '\0').append(secret_);
        std::vector<std::string> lines = Chunks(message);
        // The message held the password: its bytes do not outlive the answer.
        OPENSSL_cleanse(message.data(), message.size());
        return lines;
    }
    // EXTERNAL: the certificate's own identity.
    return Chunks({});
}

std::vector<std::string> KSaslLogin::Chunks(std::string_view message) {
    std::string encoded = Base64(message);
    std::vector<std::string> lines;
    for (size_t at = 0; at < encoded.size(); at += kChunk)
        lines.push_back(encoded.substr(at, kChunk));
    // A full line means that more follows, so text ending exactly on a chunk boundary needs a
    // closing "+". An empty message is sent as that "+" alone.
    if (encoded.empty() || encoded.size() % kChunk == 0)
        lines.emplace_back("+");
    // Base64 is easily undone, so this copy is wiped like the message itself.
    OPENSSL_cleanse(encoded.data(), encoded.size());
    return lines;
}
