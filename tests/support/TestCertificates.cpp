/*
 * Builds X.509 certificates in memory with OpenSSL and writes each one with its key as PEM files
 * into a temporary folder. The constructor makes that folder and a self-signed authority, whose
 * key and certificate it keeps; Make() signs with them unless a self-signed certificate is asked
 * for. One counter supplies both the serial numbers and the server file names, so each certificate
 * gets files of its own. TrustedAuthority works through the environment instead, naming one file
 * as OpenSSL's default trust store.
 */
#include "tests/support/TestCertificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "connection/KTlsChannel.h"

namespace {

constexpr long kDay = 24 * 60 * 60;

// The caller owns the key and releases it with EVP_PKEY_free().
EVP_PKEY* NewKey() {
    return EVP_EC_gen("P-256");
}

void AddExtension(X509* certificate, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    if (extension != nullptr) {
        // Position -1 appends. The certificate takes a copy, so the extension made here still has
        // to be freed.
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
}

// A certificate for `key`, named `commonName`, valid from `from` to `until` seconds from now,
// signed by the issuer (itself when null).
X509* NewCertificate(EVP_PKEY* key, const std::string& commonName, long from, long until,
                     int serial, X509* issuer, EVP_PKEY* issuerKey, const std::string& names,
                     bool authority) {
    X509* certificate = X509_new();
    // Versions are counted from zero: 2 stands for X.509 v3, the first that allows extensions.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
    X509_gmtime_adj(X509_getm_notBefore(certificate), from);
    X509_gmtime_adj(X509_getm_notAfter(certificate), until);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    // A self-signed certificate is its own signer. Its subject must be filled in before this
    // point, because the issuer name is copied from it.
    X509* signer = issuer != nullptr ? issuer : certificate;
    X509_set_issuer_name(certificate, X509_get_subject_name(signer));
    if (authority) {
        AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(certificate, signer, NID_basic_constraints, "CA:FALSE");
        AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth,clientAuth");
        if (!names.empty())
            AddExtension(certificate, signer, NID_subject_alt_name, names);
    }
    // Signing comes last: the signature covers everything set above, and a later change would make
    // it invalid.
    X509_sign(certificate, issuerKey != nullptr ? issuerKey : key, EVP_sha256());
    return certificate;
}

TestCertificate Write(const std::string& stem, X509* certificate, EVP_PKEY* key) {
    TestCertificate written{stem + ".crt", stem + ".key", {}};
    if (FILE* file = std::fopen(written.certificate.c_str(), "w")) {
        PEM_write_X509(file, certificate);
        std::fclose(file);
    }
    if (FILE* file = std::fopen(written.key.c_str(), "w")) {
        PEM_write_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(file);
    }
    // Readable by a server that drops its privileges before it reads them.
    chmod(written.certificate.c_str(), 0644);
    chmod(written.key.c_str(), 0644);
    // With a null pointer i2d_X509() allocates the buffer itself, to be released with
    // OPENSSL_free().
    unsigned char* der = nullptr;
    int length = i2d_X509(certificate, &der);
    written.fingerprint = KTlsChannel::FingerprintOf(der, size_t(length));
    OPENSSL_free(der);
    return written;
}

} // namespace

TestCertificates::TestCertificates() {
    char folder[] = "/tmp/orvellan-certs-XXXXXX";
    if (mkdtemp(folder) != nullptr)
        folder_ = folder;
    // mkdtemp() makes the folder for its owner alone (0700); other users need 0755 to reach the
    // files inside.
    chmod(folder_.c_str(), 0755);
    EVP_PKEY* key = NewKey();
    // Takes serial 1, so the first certificate from Make() has serial 2 and is written as
    // server2.crt and server2.key.
    X509* certificate = NewCertificate(key, "Orvellan Test Authority", -kDay, 30 * kDay, serial_++,
                                       nullptr, nullptr, {}, true);
    authority_ = Write(folder_ + "/authority", certificate, key);
    // Both stay alive until the destructor, since Make() signs with them. They are held as void*
    // and cast back at each use.
    authorityKey_ = key;
    authorityCert_ = certificate;
}

TestCertificates::~TestCertificates() {
    EVP_PKEY_free(static_cast<EVP_PKEY*>(authorityKey_));
    X509_free(static_cast<X509*>(authorityCert_));
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

TestCertificate TestCertificates::Make(Kind kind, const std::vector<std::string>& names) {
    std::string list;
    // Joined in the form the extension takes: "DNS:localhost" and "IP:::1" become
    // "DNS:localhost,IP:::1".
    for (const std::string& name : names)
        list += (list.empty() ? "" : ",") + name;
    EVP_PKEY* key = NewKey();
    const bool expired = kind == Kind::kExpired;
    const bool self = kind == Kind::kSelfSigned;
    const int serial = serial_++;
    // The common name is the first name after its first colon: "DNS:localhost" gives "localhost",
    // "IP:::1" gives "::1", and a name without a colon is used whole. An expired certificate was
    // valid from 30 days ago until yesterday; the others run from yesterday to 30 days ahead.
    X509* certificate = NewCertificate(
        key, names.empty() ? "server" : names.front().substr(names.front().find(':') + 1),
        expired ? -30 * kDay : -kDay, expired ? -kDay : 30 * kDay, serial,
        self ? nullptr : static_cast<X509*>(authorityCert_),
        self ? nullptr : static_cast<EVP_PKEY*>(authorityKey_), list, false);
    TestCertificate made = Write(folder_ + "/server" + std::to_string(serial), certificate, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

TrustedAuthority::TrustedAuthority(const std::string& certificate) {
    setenv("SSL_CERT_FILE", certificate.c_str(), 1);
    // An empty folder: the system's own authorities are not asked.
    setenv("SSL_CERT_DIR", "/nonexistent", 1);
}

TrustedAuthority::~TrustedAuthority() {
    // Removes the variables instead of putting earlier values back, so the lifetimes of two such
    // objects must not overlap.
    unsetenv("SSL_CERT_FILE");
    unsetenv("SSL_CERT_DIR");
}
