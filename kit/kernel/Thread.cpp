/*
 * Runs functions on detached pthreads and lets others collect the results through a shared record
 * instead of a join. spawn_thread only enters a record in the table, resume_thread starts the
 * pthread, ThreadEntry stores the result in the record, and wait_for_thread blocks on it and then
 * removes the record. The table's mutex guards the map, a record's mutex its progress and result;
 * the two are never held together.
 */
#include <kernel/OS.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace {

// The fields up to data are set before the record enters the table and not changed after, so they
// are read without the lock; mutex guards started, done and result.
struct ThreadRecord {
    thread_id id = -1;
    std::string name;
    thread_func func = nullptr;
    void* data = nullptr;
    bool started = false;
    bool done = false;
    status_t result = B_OK;
    std::mutex mutex;
    std::condition_variable finished;
};

// Records of threads that were spawned and not yet waited for.
struct ThreadTable {
    std::mutex mutex;
    std::map<thread_id, std::shared_ptr<ThreadRecord>> records;
    std::atomic<thread_id> nextId{1};

    std::shared_ptr<ThreadRecord> Find(thread_id id) {
        std::lock_guard lock(mutex);
        auto it = records.find(id);
        return it == records.end() ? nullptr : it->second;
    }
};

ThreadTable& Table() {
    // Never destroyed: threads may still end while the process exits.
    static ThreadTable* table = new ThreadTable;
    return *table;
}

thread_local thread_id tCurrentId = -1;

// arg is a heap-allocated shared_ptr that this thread takes over; its copy keeps the record alive
// even after a waiter has erased it from the table.
void* ThreadEntry(void* arg) {
    std::shared_ptr<ThreadRecord> record(*static_cast<std::shared_ptr<ThreadRecord>*>(arg));
    delete static_cast<std::shared_ptr<ThreadRecord>*>(arg);
    tCurrentId = record->id;
    status_t result = record->func(record->data);
    std::lock_guard lock(record->mutex);
    record->result = result;
    record->done = true;
    record->finished.notify_all();
    return nullptr;
}

}  // namespace

thread_id spawn_thread(thread_func func, const char* name, int32 /*priority*/, void* data) {
    if (func == nullptr)
        return B_BAD_VALUE;
    auto record = std::make_shared<ThreadRecord>();
    record->id = Table().nextId++;
    record->name = name != nullptr ? name : "";
    record->func = func;
    record->data = data;
    std::lock_guard lock(Table().mutex);
    Table().records[record->id] = record;
    return record->id;
}

status_t resume_thread(thread_id thread) {
    auto record = Table().Find(thread);
    if (!record)
        return B_BAD_THREAD_ID;
    {
        // Checked and set under one lock, so of two simultaneous calls only one starts the thread.
        std::lock_guard lock(record->mutex);
        if (record->started)
            return B_BAD_THREAD_ID;
        record->started = true;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_t handle;
    auto* arg = new std::shared_ptr<ThreadRecord>(record);
    int error = pthread_create(&handle, &attr, ThreadEntry, arg);
    pthread_attr_destroy(&attr);
    if (error != 0) {
        delete arg;
        std::lock_guard lock(Table().mutex);
        Table().records.erase(thread);
        return B_NO_MEMORY;
    }
    // The kernel keeps at most 15 characters of a thread name.
    std::string shortName = record->name.substr(0, 15);
    pthread_setname_np(handle, shortName.c_str());
    return B_OK;
}

status_t wait_for_thread(thread_id thread, status_t* exitValue) {
    auto record = Table().Find(thread);
    if (!record)
        return B_BAD_THREAD_ID;
    // A thread waiting for itself would never see done set.
    if (thread == tCurrentId)
        return B_BAD_THREAD_ID;
    {
        std::unique_lock lock(record->mutex);
        if (!record->started)
            return B_BAD_THREAD_ID;
        record->finished.wait(lock, [&] { return record->done; });
        if (exitValue != nullptr)
            *exitValue = record->result;
    }
    std::lock_guard lock(Table().mutex);
    Table().records.erase(thread);
    return B_OK;
}

thread_id find_thread(const char* name) {
    if (name == nullptr) {
        // A thread not spawned here gets an id on its first call, but no record, so
        // wait_for_thread refuses it.
        if (tCurrentId < 0)
            tCurrentId = Table().nextId++;
        return tCurrentId;
    }
    std::lock_guard lock(Table().mutex);
    // The map is ordered by id, so among equal names the lowest id wins.
    for (auto& [id, record] : Table().records) {
        if (record->name == name)
            return id;
    }
    return B_NAME_NOT_FOUND;
}

status_t snooze(bigtime_t microseconds) {
    if (microseconds <= 0)
        return B_OK;
    // 2500000 microseconds become 2 s and 500000000 ns.
    timespec request{time_t(microseconds / 1000000), long(microseconds % 1000000) * 1000};
    // nanosleep leaves the unslept time in request, so a sleep cut short by a signal resumes with
    // the remainder.
    while (nanosleep(&request, &request) != 0 && errno == EINTR) {
    }
    return B_OK;
}

bigtime_t system_time() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return bigtime_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
