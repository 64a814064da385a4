/*
 * Reads regular files through a POSIX descriptor. SetTo opens and checks the file, and Read, Seek
 * and Position then work on that descriptor and share its file offset. Without an open file they
 * return B_NO_INIT; system errors become status codes through StatusFromErrno.
 */
#include <storage/File.h>

#include <fcntl.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

status_t StatusFromErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return B_ENTRY_NOT_FOUND;
    case EACCES:
    case EPERM:
        return B_PERMISSION_DENIED;
    case ENOMEM:
        return B_NO_MEMORY;
    case EINVAL:
        return B_BAD_VALUE;
    default:
        return B_FILE_ERROR;
    }
}

} // namespace

BFile::BFile(const char* path, uint32 openMode) {
    SetTo(path, openMode);
}

BFile::~BFile() {
    Unset();
}

status_t BFile::SetTo(const char* path, uint32 openMode) {
    // Comes before the checks, so a refused call also closes the file held until now.
    Unset();
    if (path == nullptr || openMode != B_READ_ONLY)
        return status_ = B_BAD_VALUE;
    // Opened without waiting, so that a FIFO without a writer cannot block the caller; only a
    // regular file is taken, and it is then read as usual.
    int fd;
    do
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return status_ = StatusFromErrno(errno);
    struct stat info;
    // Checks the opened descriptor, not the path, so the file examined is the one that will be
    // read; O_NONBLOCK is then cleared.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return status_ = B_FILE_ERROR;
    }
    fd_ = fd;
    return status_ = B_OK;
}

void BFile::Unset() {
    if (fd_ >= 0)
        ::close(fd_);
    // With -1 here, a second Unset or the destructor does not close the descriptor again.
    fd_ = -1;
    status_ = B_NO_INIT;
}

ssize_t BFile::Read(void* buffer, size_t size) {
    if (fd_ < 0)
        return B_NO_INIT;
    ssize_t count;
    do
        count = ::read(fd_, buffer, size);
    while (count < 0 && errno == EINTR);
    return count < 0 ? StatusFromErrno(errno) : count;
}

off_t BFile::Seek(off_t position, uint32 seekMode) {
    if (fd_ < 0)
        return B_NO_INIT;
    // Keeps out lseek's platform extensions, such as SEEK_DATA on Linux.
    if (seekMode != SEEK_SET && seekMode != SEEK_CUR && seekMode != SEEK_END)
        return B_BAD_VALUE;
    off_t result = ::lseek(fd_, position, static_cast<int>(seekMode));
    return result < 0 ? StatusFromErrno(errno) : result;
}

off_t BFile::Position() const {
    if (fd_ < 0)
        return B_NO_INIT;
    off_t result = ::lseek(fd_, 0, SEEK_CUR);
    return result < 0 ? StatusFromErrno(errno) : result;
}
