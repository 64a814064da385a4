// The TLS layer of one server link, over a connected non-blocking socket that the caller
// polls: the handshake, the check of the server's certificate, and reading and writing that
// say what they are waiting for instead of blocking.
//
// Threads: one thread only, the link's own. OpenSSL's connection objects are not safe to use
// from two threads at once, and nothing else reaches this one.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include <support/SupportDefs.h>

struct ssl_st;
struct ssl_ctx_st;

// Why the server's certificate was not accepted.
enum class KCertificateProblem : int32 {
    kNone,
    kExpired,
    kNotYetValid,
    kWrongName,
    kSelfSigned,  // a certificate or chain signed by itself, not pinned
    kUntrusted,   // signed by an authority that the trust store does not hold
    kPinMismatch, // not the certificate that TLS.Fingerprint names
    kNoCertificate,
    kOther, // any other failure of the chain; the detail says which
};

class KTlsChannel {
public:
    struct Options {
        std::string host;        // the name the certificate must carry
        std::string fingerprint; // SHA-256 pin: hex digits, colons and case ignored; or empty
        std::string certificate; // client certificate (PEM chain) and its key, or empty
        std::string key;
    };
    // What an operation waits for before it can go on.
    enum class Wait { kNothing, kReadable, kWritable };

    // Null with the reason in `error` when the context cannot be made (a client certificate
    // or key that cannot be read, for instance).
    static std::unique_ptr<KTlsChannel> Make(int fd, const Options& options, std::string* error);
    ~KTlsChannel();
    KTlsChannel(const KTlsChannel&) = delete;
    KTlsChannel& operator=(const KTlsChannel&) = delete;

    // One step of the handshake: true when done; false with `*wait` set to go on later, or
    // with kNothing and the reason in `error` when it failed.
    bool Handshake(Wait* wait, std::string* error);
    // After the handshake: whether the server's certificate is accepted, by the trust store
    // and host name, or by the pin when one is set. The SHA-256 fingerprint of the server's
    // certificate is given either way (empty when it sent none).
    KCertificateProblem Verify(std::string* detail, std::string* fingerprint) const;

    // Bytes moved; 0 when it must wait (`*wait` says for what); -1 at the end of the stream
    // (`error` empty when the server closed the link cleanly) or on failure.
    ssize_t Read(char* buffer, size_t count, Wait* wait, std::string* error);
    ssize_t Write(const char* bytes, size_t count, Wait* wait, std::string* error);
    // Decrypted bytes held inside, which no poll of the socket would announce.
    bool HasBufferedInput() const;
    // Sends the closing alert if the socket takes it at once; never waits.
    void Close();

    // "AB:CD:..." for a DER-encoded certificate.
    static std::string FingerprintOf(const unsigned char* der, size_t length);
    // True when the pin names this fingerprint.
    static bool PinMatches(const std::string& pin, const std::string& fingerprint);

private:
    KTlsChannel() = default;
    ssize_t Outcome(int result, Wait* wait, std::string* error);

    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
    std::string pin_;
};
