// The SASL login the settings ask for: its mechanism, the account and the secret it proves, and
// whether the link may go on without it. PLAIN takes SASL.Account and SASL.Password; with an
// account and no SASL.Password, the server password (Password) is the account's, and it then
// goes only into the login, never into a PASS line. EXTERNAL proves the account by the client
// certificate of the link, and sends no secret. Any other SASL.Mechanism is taken as PLAIN.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class KSettings;

class KSaslLogin {
public:
    // What a server may take in one AUTHENTICATE line.
    static constexpr size_t kChunk = 400;

    // The login the settings configure; nothing when they configure none.
    static std::optional<KSaslLogin> FromSettings(const KSettings& settings);
    // Whether the server password of these settings belongs to the login instead of PASS.
    static bool TakesServerPassword(const KSettings& settings);

    const std::string& Mechanism() const { return mechanism_; }
    const std::string& Account() const { return account_; }
    // Without a login, no registration: the link ends instead.
    bool Required() const { return required_; }
    // Whether a server's "sasl" capability (its value a list of mechanisms, or empty when the
    // server names none) allows this login.
    bool OfferedBy(std::string_view capabilityValue) const;
    // The parameters of the AUTHENTICATE lines that answer the server's "+": the login's
    // message in base64, 400 bytes a line, and "+" after a last line of exactly 400 bytes or
    // for an empty message.
    std::vector<std::string> Answer() const;

    // A message cut as AUTHENTICATE carries it.
    static std::vector<std::string> Chunks(std::string_view message);

private:
    std::string mechanism_;
    std::string account_;
    std::string secret_;
    bool required_ = true;
};
