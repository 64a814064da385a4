// The link's framing over TLS: any byte stream, sent as TLS records of any sizes whose bytes
// reach the client cut anywhere (single bytes among them), gives the same lines as the stream
// taken whole, through the same TLS layer and line assembler as the link.
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzChecks.h"
#include "connection/KLineAssembler.h"
#include "connection/KTlsChannel.h"
#include "tests/support/TestCertificates.h"

namespace {

// A server's end in memory: what it writes is kept, what it reads is given.
struct MemoryServer {
    MemoryServer() {
        // Function statics: the certificate is made on the first input and every later server
        // loads the same files.
        static TestCertificates certificates;
        static const TestCertificate certificate =
            certificates.Make(TestCertificates::Kind::kSelfSigned, {"DNS:fuzz.test"});
        context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(context, certificate.certificate.c_str());
        SSL_CTX_use_PrivateKey_file(context, certificate.key.c_str(), SSL_FILETYPE_PEM);
        ssl = SSL_new(context);
        in = BIO_new(BIO_s_mem());
        out = BIO_new(BIO_s_mem());
        // The SSL object takes ownership of both BIOs here, so the destructor frees neither by
        // itself; in and out must not be used after SSL_free.
        SSL_set_bio(ssl, in, out);
        SSL_set_accept_state(ssl);
    }
    ~MemoryServer() {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
    std::string TakeWritten() {
        std::string bytes;
        char chunk[16384];
        // Reading a memory BIO also removes the bytes, so each call returns only what the server
        // has written since the last one.
        for (int got; (got = BIO_read(out, chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, size_t(got));
        return bytes;
    }

    SSL_CTX* context;
    SSL* ssl;
    BIO* in;
    BIO* out;
};

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that would
        // end the process.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(size_t(sent));
    }
}

std::string ReadAvailable(int fd) {
    std::string bytes;
    char chunk[16384];
    for (ssize_t got; (got = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT)) > 0;)
        bytes.append(chunk, size_t(got));
    return bytes;
}

// The reference result: a single Feed without TLS, against which both ThroughTls runs are
// compared.
std::vector<std::string> Whole(std::string_view stream) {
    KLineAssembler assembler;
    std::vector<std::string> lines;
    assembler.Feed(stream.data(), stream.size(),
                   [&](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

// The stream through TLS: records of the given sizes, delivered in cuts of the given sizes.
std::vector<std::string> ThroughTls(std::string_view stream, const std::vector<size_t>& records,
                                    const std::vector<size_t>& cuts) {
    int ends[2];
    // Both ends are non-blocking because one thread plays client and server: a read that waited
    // would never see the other side write.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends) != 0)
        return {};
    std::vector<std::string> lines;
    {
        // The inner scope destroys the channel and the server before the descriptors are closed
        // below.
        std::string error;
        auto client = KTlsChannel::Make(ends[0], {"fuzz.test", {}, {}, {}}, &error);
        MemoryServer server;
        KTlsChannel::Wait wait;
        bool clientDone = false;
        bool serverDone = false;
        // Each round lets the client step, carries its bytes to the server, then carries the
        // answer back. Bytes move even when one side is done, since the client's last flight may
        // still have to reach the server. The limit of 50 turns a stalled handshake into a failed
        // Require instead of a hang.
        for (int round = 0; round < 50 && !(clientDone && serverDone); ++round) {
            clientDone = clientDone || client->Handshake(&wait, &error);
            const std::string hello = ReadAvailable(ends[1]);
            BIO_write(server.in, hello.data(), int(hello.size()));
            serverDone = serverDone || SSL_do_handshake(server.ssl) == 1;
            WriteAll(ends[1], server.TakeWritten());
        }
        fuzz::Require(clientDone && serverDone, "the handshake completes in memory");

        size_t at = 0;
        for (size_t next = 0; at < stream.size(); ++next) {
            // The sizes repeat in turn and the last is trimmed: with 64 first, a stream of 100
            // bytes becomes 64 and then at most 36.
            const size_t size = std::min(records[next % records.size()], stream.size() - at);
            SSL_write(server.ssl, stream.data() + at, int(size));
            at += size;
        }
        // All records are encrypted before any is delivered, so a cut can fall inside a record's
        // header or span several records.
        const std::string cipher = server.TakeWritten();

        KLineAssembler assembler;
        auto emit = [&](std::string_view line) { lines.emplace_back(line); };
        char buffer[4096];
        size_t sent = 0;
        for (size_t next = 0; sent < cipher.size(); ++next) {
            const size_t size = std::min(cuts[next % cuts.size()], cipher.size() - sent);
            WriteAll(ends[1], std::string_view(cipher).substr(sent, size));
            sent += size;
            // Reads until nothing more comes, as one record can hold more than the buffer's 4096
            // bytes; wait then tells why the last Read stopped.
            for (ssize_t got; (got = client->Read(buffer, sizeof buffer, &wait, &error)) > 0;)
                assembler.Feed(buffer, size_t(got), emit);
            // sent already counts this cut, so the last one is exempt from the check.
            fuzz::Require(wait == KTlsChannel::Wait::kReadable || sent == cipher.size(),
                          "a record cut short only waits for more bytes");
        }
        // OpenSSL's error queue belongs to the thread and outlives these objects; an entry left in
        // it could be mistaken for a failure in the next run.
        ERR_clear_error();
    }
    ::close(ends[0]);
    ::close(ends[1]);
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Two bytes are the seed, so an input of exactly two tests an empty stream.
    if (size < 2 || size > 20000)
        return 0;
    // The first two bytes seed the record sizes and the cuts; the rest is the stream.
    std::minstd_rand random(uint32_t(data[0]) << 8 | data[1]);
    const std::string_view stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    // Sizes run from 1 to 64 or to 16384, the most plaintext one TLS record holds, so each
    // SSL_write makes one record.
    std::vector<size_t> records(8);
    for (size_t& record : records)
        record = 1 + random() % (random() % 2 ? 64 : 16384);
    // Small cuts, up to 8 bytes, split headers; large ones, up to 6000, can carry many short
    // records at once.
    std::vector<size_t> cuts(16);
    for (size_t& cut : cuts)
        cut = 1 + random() % (random() % 2 ? 8 : 6000);

    const std::vector<std::string> whole = Whole(stream);
    fuzz::Require(ThroughTls(stream, records, cuts) == whole,
                  "TLS records cut anywhere give the same lines");
    // The list of one size repeats for the whole ciphertext, so the client is offered a read after
    // every byte.
    fuzz::Require(ThroughTls(stream, records, {1}) == whole,
                  "TLS records delivered byte by byte give the same lines");
    return 0;
}
