/*
 * Runs the client side of TLS over a socket that is already connected, turning OpenSSL's results
 * into three outcomes: progress, a wait for the socket, or an end. Make prepares the context and
 * session, then Handshake is called again after each wait until it returns true. Verify must
 * follow before any data is exchanged, because the handshake itself does not reject a bad
 * certificate. Handshake, Read and Write all pass through Outcome, so they report waits and
 * failures alike.
 */
#include "connection/KTlsChannel.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cctype>
#include <cerrno>
#include <cstdio>

#include <support/ErrorText.h>

#include "config/Localized.h"

namespace {

// TRANSLATORS: why a TLS connection failed, after "The TLS connection failed: ".
constexpr const char* kClosedInHandshake =
    Translatable("the server closed the link during the TLS handshake");

// The oldest error on OpenSSL's queue of this thread, and the queue emptied.
std::string OpenSSLError(const char* fallback) {
    unsigned long code = ERR_get_error();
    // SSL_get_error also looks at this queue, so an entry left behind could make a later, harmless
    // result look like a failure.
    ERR_clear_error();
    if (code == 0)
        return fallback;
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

// Groups OpenSSL's verify results. A lone self-signed certificate and a chain ending in an unknown
// self-signed root both give kSelfSigned.
KCertificateProblem ProblemOf(long result) {
    switch (result) {
    case X509_V_OK:
        return KCertificateProblem::kNone;
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return KCertificateProblem::kExpired;
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return KCertificateProblem::kNotYetValid;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return KCertificateProblem::kWrongName;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        return KCertificateProblem::kSelfSigned;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return KCertificateProblem::kUntrusted;
    default:
        return KCertificateProblem::kOther;
    }
}

// Brings fingerprints to one form for comparing: "ab:0C" and "AB 0c" both become "AB0C". One
// foreign character empties the whole result.
std::string HexDigitsOnly(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)))
            digits += char(std::toupper(static_cast<unsigned char>(c)));
        else if (c != ':' && c != ' ')
            return {}; // not a fingerprint
    }
    return digits;
}

} // namespace

std::unique_ptr<KTlsChannel> KTlsChannel::Make(int fd, const Options& options, std::string* error) {
    std::unique_ptr<KTlsChannel> channel(new KTlsChannel);
    channel->pin_ = options.fingerprint;
    channel->context_ = SSL_CTX_new(TLS_client_method());
    if (channel->context_ == nullptr) {
        *error = OpenSSLError("SSL_CTX_new");
        return nullptr;
    }
    SSL_CTX* context = channel->context_;
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    // The system's trust store (SSL_CERT_FILE and SSL_CERT_DIR may point elsewhere).
    SSL_CTX_set_default_verify_paths(context);
    // Verified after the handshake, so that the reason and the fingerprint can be shown;
    // nothing of ours is sent before that check has passed.
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    // A write may finish after part of the bytes, and a retry may pass the same bytes from another
    // address, as happens when the caller's string has been reallocated.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (!options.certificate.empty()) {
        // Without a key file of its own, the certificate file must hold the private key too.
        const std::string& key = options.key.empty() ? options.certificate : options.key;
        // Each failure names its file; the key's contents never appear.
        if (SSL_CTX_use_certificate_chain_file(context, options.certificate.c_str()) != 1) {
            *error = options.certificate + ": " + OpenSSLError("no certificate");
            return nullptr;
        }
        if (SSL_CTX_use_PrivateKey_file(context, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            *error = key + ": " + OpenSSLError("no key");
            return nullptr;
        }
        if (SSL_CTX_check_private_key(context) != 1) {
            *error = key + ": " + OpenSSLError("not the certificate's key");
            return nullptr;
        }
    }
    channel->ssl_ = SSL_new(context);
    if (channel->ssl_ == nullptr || SSL_set_fd(channel->ssl_, fd) != 1) {
        *error = OpenSSLError("SSL_new");
        return nullptr;
    }
    in6_addr numeric6{};
    in_addr numeric4{};
    const bool numeric = inet_pton(AF_INET6, options.host.c_str(), &numeric6) == 1 ||
                         inet_pton(AF_INET, options.host.c_str(), &numeric4) == 1;
    // An address is matched against the certificate's IP entries, not its DNS names, and is not
    // sent as a server name, which TLS reserves for host names.
    if (numeric) {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(channel->ssl_), options.host.c_str());
    } else {
        // The name for virtual hosting, and the name the certificate must carry.
        SSL_set_tlsext_host_name(channel->ssl_, options.host.c_str());
        SSL_set1_host(channel->ssl_, options.host.c_str());
    }
    return channel;
}

// Both calls accept null, so a channel Make gave up on halfway is released as well. The descriptor
// stays open for its owner to close.
KTlsChannel::~KTlsChannel() {
    SSL_free(ssl_);
    SSL_CTX_free(context_);
}

// Positive is progress, 0 means call again once the socket is ready for *wait, and -1 is the end.
// Unlike recv, 0 is not end of stream: that is -1 with an empty error.
ssize_t KTlsChannel::Outcome(int result, Wait* wait, std::string* error) {
    *wait = Wait::kNothing;
    if (result > 0)
        return result;
    // Taken first, before the calls below can overwrite errno.
    const int saved = errno;
    switch (SSL_get_error(ssl_, result)) {
    case SSL_ERROR_WANT_READ:
        *wait = Wait::kReadable;
        return 0;
    case SSL_ERROR_WANT_WRITE:
        *wait = Wait::kWritable;
        return 0;
    case SSL_ERROR_ZERO_RETURN:
        error->clear();
        return -1;
    case SSL_ERROR_SYSCALL:
        ERR_clear_error();
        // A peer that went without its closing alert: as a plain link's end of stream.
        *error = saved == 0 ? std::string() : ErrorText(saved);
        return -1;
    default:
        *error = OpenSSLError("TLS failure");
        return -1;
    }
}

// False with *wait set means still under way; false with kNothing means failed, and then the error
// is never empty.
bool KTlsChannel::Handshake(Wait* wait, std::string* error) {
    ssize_t outcome = Outcome(SSL_connect(ssl_), wait, error);
    if (outcome < 0 && error->empty())
        *error = Localized(kClosedInHandshake);
    return outcome > 0;
}

KCertificateProblem KTlsChannel::Verify(std::string* detail, std::string* fingerprint) const {
    X509* certificate = SSL_get1_peer_certificate(ssl_);
    if (certificate == nullptr) {
        fingerprint->clear();
        return KCertificateProblem::kNoCertificate;
    }
    // With a null pointer i2d_X509 allocates the buffer itself, hence the OPENSSL_free below.
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    *fingerprint = length > 0 ? FingerprintOf(der, size_t(length)) : std::string();
    OPENSSL_free(der);
    X509_free(certificate);

    // A pin replaces the chain, date and name checks entirely. A malformed pin gives kPinMismatch
    // rather than falling back to them.
    if (!pin_.empty())
        return PinMatches(pin_, *fingerprint) ? KCertificateProblem::kNone
                                              : KCertificateProblem::kPinMismatch;
    // OpenSSL records this during the handshake even under SSL_VERIFY_NONE.
    const long result = SSL_get_verify_result(ssl_);
    *detail = X509_verify_cert_error_string(result);
    return ProblemOf(result);
}

ssize_t KTlsChannel::Read(char* buffer, size_t count, Wait* wait, std::string* error) {
    return Outcome(SSL_read(ssl_, buffer, int(count)), wait, error);
}

ssize_t KTlsChannel::Write(const char* bytes, size_t count, Wait* wait, std::string* error) {
    return Outcome(SSL_write(ssl_, bytes, int(count)), wait, error);
}

// These bytes have already left the socket, so a poll would not announce them; read them before
// waiting.
bool KTlsChannel::HasBufferedInput() const {
    return SSL_pending(ssl_) > 0;
}

void KTlsChannel::Close() {
    // Before the handshake is complete there is no session to send a closing alert on. The
    // server's own alert is not awaited.
    if (SSL_is_init_finished(ssl_))
        SSL_shutdown(ssl_);
    ERR_clear_error();
}

std::string KTlsChannel::FingerprintOf(const unsigned char* der, size_t length) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(der, length, digest, &size, EVP_sha256(), nullptr) != 1)
        return {};
    std::string text;
    for (unsigned int i = 0; i < size; ++i) {
        // Room for a colon, two digits and the terminator: bytes 10 and 255 give "0A:FF".
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : ":%02X", digest[i]);
        text += pair;
    }
    return text;
}

bool KTlsChannel::PinMatches(const std::string& pin, const std::string& fingerprint) {
    const std::string wanted = HexDigitsOnly(pin);
    // The first test keeps an unusable pin from matching a fingerprint that could not be computed,
    // as both reduce to empty strings.
    return !wanted.empty() && wanted == HexDigitsOnly(fingerprint);
}
