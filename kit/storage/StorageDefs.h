// Open modes of files. Only reading is provided: the program writes no files.
#pragma once

#include <fcntl.h>

#include <support/SupportDefs.h>

enum : uint32 {
    B_READ_ONLY = O_RDONLY,
};
