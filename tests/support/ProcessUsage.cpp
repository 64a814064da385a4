#include "tests/support/ProcessUsage.h"

#include <time.h>

#include <fstream>

std::chrono::microseconds ProcessCpuTime() {
    timespec used{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
    return std::chrono::seconds(used.tv_sec) + std::chrono::microseconds(used.tv_nsec / 1000);
}

long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string name;
    long value = 0;
    while (status >> name) {
        if (name == field + ":" && status >> value)
            return value;
        status.ignore(1 << 16, '\n');
    }
    return 0;
}

long ResidentKilobytes() {
    return StatusKilobytes("VmRSS");
}

long PeakResidentKilobytes() {
    return StatusKilobytes("VmHWM");
}
