#include "protocol/KCapNegotiation.h"

#include <strings.h>

#include <algorithm>
#include <utility>

#include "protocol/KIRCSession.h"
#include "protocol/Placeholders.h"

namespace {

// What the program makes use of: several status symbols in name lists, and the login. Tags
// (server-time, message-tags) are set aside unread, so they are not asked for.
constexpr std::string_view kMultiPrefix = "multi-prefix";
constexpr std::string_view kSasl = "sasl";

bool SameWord(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The words of a space-separated list, one at a time.
template <typename Each> void ForEachWord(std::string_view list, Each each) {
    while (!list.empty()) {
        const size_t end = std::min(list.find(' '), list.size());
        if (end > 0)
            each(list.substr(0, end));
        list.remove_prefix(std::min(end + 1, list.size()));
    }
}

} // namespace

void KCapNegotiation::Begin(std::optional<KSaslLogin> login, bigtime_t now) {
    state_ = State::kListing;
    deadline_ = now + kTimeLimit;
    login_ = std::move(login);
    registrationHeld_ = login_ && login_->Required();
    offered_.clear();
    requested_.clear();
    authenticating_ = false;
    session_.SendLine("CAP LS 302");
}

void KCapNegotiation::HandleCap(std::string_view subcommand, std::string_view more,
                                std::string_view list) {
    if (SameWord(subcommand, "LS") && state_ == State::kListing) {
        // "CAP * LS * :a b": more follows. The last line has the list where the "*" would be.
        const bool continued = more == "*" && !list.empty();
        ReadOffer(continued ? list : more);
        if (!continued)
            OfferComplete();
    } else if (SameWord(subcommand, "ACK") || SameWord(subcommand, "NAK")) {
        if (state_ == State::kRequesting)
            Answered(more, SameWord(subcommand, "ACK"));
    }
    // NEW, DEL and LIST change nothing the program uses once it is registered.
}

void KCapNegotiation::ReadOffer(std::string_view list) {
    ForEachWord(list, [this](std::string_view word) {
        const size_t equals = std::min(word.find('='), word.size());
        std::string name(word.substr(0, equals));
        for (char& c : name)
            c = char(tolower(static_cast<unsigned char>(c)));
        offered_[name] = std::string(word.substr(std::min(equals + 1, word.size())));
    });
}

void KCapNegotiation::OfferComplete() {
    const auto sasl = offered_.find(kSasl);
    const bool loginOffered = login_ && sasl != offered_.end() && login_->OfferedBy(sasl->second);
    if (login_ && login_->Required() && !loginOffered) {
        Refuse(false);
        return;
    }
    if (std::exchange(registrationHeld_, false))
        session_.SendRegistration();
    state_ = State::kRequesting;
    // One request a capability: a server refuses a request whole, and one it does not take
    // leaves the others standing.
    if (offered_.contains(kMultiPrefix))
        Request(kMultiPrefix);
    if (loginOffered)
        Request(kSasl);
    FinishIfSettled();
}

void KCapNegotiation::Request(std::string_view capability) {
    requested_.emplace(capability);
    session_.SendLine("CAP REQ :" + std::string(capability));
}

void KCapNegotiation::Answered(std::string_view capabilities, bool acknowledged) {
    ForEachWord(capabilities, [&](std::string_view word) {
        // An answer about a capability not asked for (or asked for and answered) changes
        // nothing.
        const auto asked = requested_.find(word);
        if (asked == requested_.end())
            return;
        requested_.erase(asked);
        if (!SameWord(word, kSasl))
            return;
        if (acknowledged) {
            authenticating_ = true;
            session_.SendLine("AUTHENTICATE " + login_->Mechanism());
        } else if (login_->Required()) {
            Refuse(false);
        }
    });
    FinishIfSettled();
}

void KCapNegotiation::HandleAuthenticate(std::string_view parameter) {
    if (!authenticating_ || parameter != "+")
        return;
    for (const std::string& line : login_->Answer())
        session_.SendLine("AUTHENTICATE " + line);
}

void KCapNegotiation::LoginSucceeded() {
    if (!authenticating_)
        return;
    authenticating_ = false;
    FinishIfSettled();
}

void KCapNegotiation::LoginFailed() {
    if (!authenticating_)
        return;
    authenticating_ = false;
    if (login_->Required()) {
        Refuse(true);
        return;
    }
    FinishIfSettled();
}

void KCapNegotiation::NotSupported() {
    if (!Negotiating())
        return;
    if (login_ && login_->Required()) {
        Refuse(false);
        return;
    }
    Finish(false);
}

void KCapNegotiation::ServerRegistered() {
    state_ = State::kDone;
    registrationHeld_ = false;
    authenticating_ = false;
}

void KCapNegotiation::Tick(bigtime_t now) {
    if (!Negotiating() || now < deadline_)
        return;
    // A login that never completed is no login; without one required, registration goes on.
    if (login_ && login_->Required()) {
        Refuse(state_ == State::kRequesting);
        return;
    }
    authenticating_ = false;
    Finish(true);
}

void KCapNegotiation::LinkClosed() {
    state_ = State::kDone;
    registrationHeld_ = false;
    authenticating_ = false;
    login_.reset();
}

void KCapNegotiation::FinishIfSettled() {
    if (state_ == State::kRequesting && requested_.empty() && !authenticating_)
        Finish(true);
}

void KCapNegotiation::Finish(bool capEnd) {
    state_ = State::kDone;
    if (capEnd)
        session_.SendLine("CAP END");
    if (std::exchange(registrationHeld_, false))
        session_.SendRegistration();
}

void KCapNegotiation::Refuse(bool offered) {
    state_ = State::kDone;
    registrationHeld_ = false;
    authenticating_ = false;
    // EXTERNAL names no account: the certificate's is the one the nickname stands for.
    const std::string& account =
        login_->Account().empty() ? session_.Nickname() : login_->Account();
    if (offered)
        session_.Announce(TemplateId::kSaslRefused, placeholder::kUser, account);
    else
        session_.Announce(TemplateId::kSaslUnavailable, placeholder::kText, login_->Mechanism());
    session_.EndLink(KLinkEnd::kLoginRefused);
}
