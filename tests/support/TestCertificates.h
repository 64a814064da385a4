// Certificates made for a test, in a folder of their own that goes with the object: a test
// authority, and server certificates signed by it (valid or expired) or by themselves, for
// the names and addresses asked for. Keys are P-256, made fresh each time.
#pragma once

#include <string>
#include <vector>

struct TestCertificate {
    std::string certificate; // PEM file
    std::string key;         // PEM file
    std::string fingerprint; // SHA-256 of the DER form, "AB:CD:..."
};

class TestCertificates {
public:
    enum class Kind { kSigned, kExpired, kSelfSigned };

    TestCertificates();
    ~TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The authority's certificate: a trust store of one, for SSL_CERT_FILE.
    const std::string& Authority() const { return authority_.certificate; }
    // A certificate for the DNS names and IP addresses given ("DNS:localhost", "IP:::1").
    TestCertificate Make(Kind kind, const std::vector<std::string>& names);
    // The folder, for a test's other files.
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    TestCertificate authority_;
    void* authorityKey_ = nullptr;  // EVP_PKEY
    void* authorityCert_ = nullptr; // X509
    int serial_ = 1;
};

// Makes SSL_CERT_FILE name the authority for as long as it lives: links made meanwhile trust
// it and nothing else.
class TrustedAuthority {
public:
    explicit TrustedAuthority(const std::string& certificate);
    ~TrustedAuthority();
    TrustedAuthority(const TrustedAuthority&) = delete;
    TrustedAuthority& operator=(const TrustedAuthority&) = delete;
};
