// A file opened for reading. Seek and Read work as on a POSIX descriptor; the size of the file
// is found by seeking to its end.
#pragma once

#include <sys/types.h>

#include <storage/StorageDefs.h>
#include <support/SupportDefs.h>

class BFile {
public:
    BFile() = default;
    BFile(const char* path, uint32 openMode);
    virtual ~BFile();
    BFile(const BFile&) = delete;
    BFile& operator=(const BFile&) = delete;

    // Opens path; only B_READ_ONLY is accepted. Only a regular file is a file: a directory, a
    // device or a FIFO is refused.
    status_t SetTo(const char* path, uint32 openMode);
    void Unset();
    status_t InitCheck() const { return status_; }

    // Bytes read (0 at the end of the file), or a negative status.
    ssize_t Read(void* buffer, size_t size);
    // The new position, or a negative status. seekMode is SEEK_SET, SEEK_CUR or SEEK_END.
    off_t Seek(off_t position, uint32 seekMode);
    off_t Position() const;

private:
    int fd_ = -1;
    status_t status_ = B_NO_INIT;
};
