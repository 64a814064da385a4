// Capability negotiation at registration: CAP LS 302, a request for each capability the
// program uses that the server offers, the SASL login when one is configured, and CAP END. A
// server without CAP answers with 421 or not at all, or simply registers the user; registration
// then goes on as it would without the negotiation.
//
// With a login that must succeed, the registration lines wait for the server's list: a server
// that does not hold registration for CAP would otherwise register the user under the nickname
// alone. A failed or missing login then ends the link before registration.
//
// Threads: the session's.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <support/SupportDefs.h>

#include "protocol/KSaslLogin.h"

class KIRCSession;

class KCapNegotiation {
public:
    // How long the whole negotiation may take before registration goes on without it.
    static constexpr bigtime_t kTimeLimit = 15000000;

    explicit KCapNegotiation(KIRCSession& session) : session_(session) {}

    // The link is up: asks for the list, with the login the settings configure (if any).
    void Begin(std::optional<KSaslLogin> login, bigtime_t now);
    // Whether the registration lines wait for the server's list.
    bool HoldsRegistration() const { return registrationHeld_; }
    // A CAP line from the server, "CAP <nick> <subcommand> <list>", or "... LS * <list>" for a
    // list that goes on in the next line: the parameters after the nickname.
    void HandleCap(std::string_view subcommand, std::string_view more, std::string_view list);
    // The server's AUTHENTICATE: "+" asks for the login's message.
    void HandleAuthenticate(std::string_view parameter);
    // The login's outcome as the server reports it.
    void LoginSucceeded();
    void LoginFailed();
    // The server does not know CAP.
    void NotSupported();
    // The server has registered the user: whatever is still being negotiated is over.
    void ServerRegistered();
    // The negotiation's time limit, or 0 when nothing waits for it.
    bigtime_t Deadline() const { return Negotiating() ? deadline_ : 0; }
    void Tick(bigtime_t now);
    bool Negotiating() const { return state_ != State::kDone; }
    void LinkClosed();

private:
    enum class State { kDone, kListing, kRequesting };

    void ReadOffer(std::string_view list);
    void OfferComplete();
    void Request(std::string_view capability);
    void Answered(std::string_view capabilities, bool acknowledged);
    void FinishIfSettled();
    // Ends the negotiation: CAP END when the server speaks CAP, and the registration lines if
    // they still wait.
    void Finish(bool capEnd);
    // The login is required and did not happen: the link ends unregistered, with a line saying
    // why.
    void Refuse(bool offered);

    KIRCSession& session_;
    State state_ = State::kDone;
    bigtime_t deadline_ = 0;
    std::optional<KSaslLogin> login_;
    bool registrationHeld_ = false;
    // The server's list: each capability with its value ("sasl=PLAIN,EXTERNAL").
    std::map<std::string, std::string, std::less<>> offered_;
    // The capabilities asked for and not yet answered.
    std::set<std::string, std::less<>> requested_;
    bool authenticating_ = false;
};
