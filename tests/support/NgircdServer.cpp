/*
 * Writes a configuration into a temporary folder and runs ngircd through a keeper process: the
 * test forks the keeper, and the keeper forks the server. The test steers the keeper over a pipe,
 * where the byte K kills the server and end of file ends it with SIGTERM first. The constructor
 * waits until the log shows the server listening, or leaves the reason in failure_. Stop closes
 * the pipe and waits for the keeper, so the destructor removes the folder only afterwards.
 */
#include "tests/support/NgircdServer.h"

#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/LoopbackPeer.h"

namespace {

constexpr const char* kNgircd = "/usr/sbin/ngircd";
// Enough to explain a failure; a server that starts logging in a loop cannot fill the disk.
constexpr rlim_t kLogLimit = 256 * 1024;

std::string Slurp(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// Runs ngircd as a child of its own and ends it when the test closes the control pipe, or
// kills it when the test writes 'K'. A test that dies closes the pipe too, so no server is
// ever left behind. Runs in a child of a threaded process: async-signal-safe calls only.
[[noreturn]] void KeepServer(int control, const char* program, const char* config,
                             const char* log) {
    // The keeper never calls exec, so close-on-exec does not help it. A copy of the pipe's writing
    // end left open here would keep end of file from ever arriving, and copies of the test's
    // sockets would hold its links open.
    for (int fd = 3; fd < 1024; fd++) {
        if (fd != control)
            close(fd);
    }
    pid_t server = fork();
    if (server == 0) {
        // Beyond the size limit the kernel sends SIGXFSZ, which would end the server. Ignored,
        // which exec preserves, it lets the write fail instead.
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{kLogLimit, kLogLimit};
        setrlimit(RLIMIT_FSIZE, &limit);
        int out = open(log, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execl(program, program, "--nodaemon", "--config", config, static_cast<char*>(nullptr));
        // Not exit, which would run the exit handlers and flush the stdio buffers copied from the
        // test.
        _exit(127);
    }
    for (;;) {
        char command;
        ssize_t got = read(control, &command, 1);
        // After K the loop reads on, so the keeper stays until the pipe closes. End of file,
        // another byte or an error other than EINTR leaves the loop.
        if (got == 1 && command == 'K')
            kill(server, SIGKILL);
        else if (got >= 0 || errno != EINTR)
            break;
    }
    kill(server, SIGTERM);
    timespec pause{0, 10000000};
    int status;
    // 500 pauses of 10 ms give the server about five seconds to leave before SIGKILL.
    for (int i = 0; i < 500 && waitpid(server, &status, WNOHANG) == 0; i++)
        nanosleep(&pause, nullptr);
    kill(server, SIGKILL);
    waitpid(server, &status, 0);
    _exit(0);
}

} // namespace

NgircdServer::NgircdServer(NgircdOptions options) {
    char folder[] = "/tmp/orvellan-ngircd-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the array must be writable.
    if (mkdtemp(folder) == nullptr) {
        failure_ = "no folder for ngircd";
        return;
    }
    folder_ = folder;
    port_ = options.port != 0 ? options.port : FreeLoopbackPort();
    if (!options.tlsCertificate.empty()) {
        // FreeLoopbackPort releases its port before it returns, so it can give the same number
        // twice.
        do
            tlsPort_ = FreeLoopbackPort();
        while (tlsPort_ == port_);
    }
    std::string config = folder_ + "/ngircd.conf";
    {
        // The inner block closes both files, which flushes them before ngircd reads them.
        std::ofstream motd(folder_ + "/motd");
        motd << "Orvellan connection tests\n";
        std::ofstream file(config);
        file << "[Global]\nName = " << kName << "\nInfo = Orvellan connection tests\n"
             << "AdminInfo1 = tests\nAdminInfo2 = 127.0.0.1\nAdminEMail = nobody@localhost\n"
             << "Listen = " << options.listen << "\nPorts = " << port_ << "\nMotdFile = " << folder_
             << "/motd\nPidFile = " << folder_ << "/ngircd.pid\n";
        if (!options.password.empty())
            file << "Password = " << options.password << "\n";
        file << "[Limits]\nMaxConnections = 0\nMaxConnectionsIP = 0\nMaxJoins = 0\n"
             << "MaxNickLength = 30\nPingTimeout = " << options.pingTimeout
             << "\nPongTimeout = " << options.pongTimeout << "\n";
        if (!options.floodLimits)
            file << "MaxPenaltyTime = 0\n";
        file << "[Options]\nDNS = no\nIdent = no\nPAM = no\n";
        if (!options.tlsCertificate.empty())
            file << "[SSL]\nCertFile = " << options.tlsCertificate
                 << "\nKeyFile = " << options.tlsKey << "\nPorts = " << tlsPort_ << "\n";
    }
    chmod(config.c_str(), 0644);
    chmod((folder_ + "/motd").c_str(), 0644);
    // Started as root, ngircd becomes nobody before it writes its pid file.
    if (geteuid() == 0) {
        // mkdtemp creates the folder for its owner alone, so nobody must own it to enter it and
        // write there.
        if (passwd* nobody = getpwnam("nobody"))
            chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid);
    }

    std::string log = folder_ + "/log";
    int control[2];
    // Close-on-exec keeps the pipe out of ngircd itself.
    if (pipe2(control, O_CLOEXEC) != 0) {
        failure_ = "no pipe for ngircd";
        return;
    }
    keeper_ = fork();
    if (keeper_ == 0) {
        // Only async-signal-safe calls between fork and exec.
        KeepServer(control[0], kNgircd, config.c_str(), log.c_str());
    }
    close(control[0]);
    if (keeper_ < 0) {
        close(control[1]);
        failure_ = "fork failed";
        return;
    }
    control_ = control[1];
    // When this fails the keeper is still there, and Stop ends it as usual.
    if (!WaitUntilListening(10s))
        failure_ = "ngircd did not start:\n" + Log();
}

NgircdServer::~NgircdServer() {
    Stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string NgircdServer::Log() const {
    return Slurp(folder_ + "/log");
}

bool NgircdServer::WaitUntilListening(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (Log().find("Now listening on") != std::string::npos)
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

// The wait lasts until the keeper has collected the server. With control_ at -1 a further call
// returns at once.
void NgircdServer::Stop() {
    if (control_ < 0)
        return;
    close(control_);
    control_ = -1;
    int status;
    waitpid(keeper_, &status, 0);
    keeper_ = -1;
}

// Only gives the order: it may return before the server has died, and Stop is still needed to
// collect the keeper.
void NgircdServer::Kill() {
    if (control_ >= 0)
        write(control_, "K", 1);
}
