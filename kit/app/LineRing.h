// The ring that a looper's lines (BLineSender) wait in: fixed slots, one writer at a time and
// the looper's loop as its one reader. Private to the application kit.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include <app/LineSender.h>

struct LineRing {
    static constexpr size_t kCacheLine = 64;
    static constexpr size_t kSlots = BLineSender::kSlots;
    static_assert((kSlots & (kSlots - 1)) == 0, "the slot of a count is its low bits");

    struct Slot {
        const BLineFields* fields;
        int32 value;
        uint16_t tagSize;
        uint16_t textSize;
        char bytes[BLineSender::kSlotBytes];

        BLine Line() const {
            return BLine{fields, std::string_view(bytes, tagSize),
                         std::string_view(bytes + tagSize, textSize), value};
        }
    };

    // Not cleared: a slot's pages are touched when a line first comes to it.
    LineRing() : slots(new Slot[kSlots]) {}

    // Lines written but not yet taken; any thread, may be a line behind either side.
    uint64_t Pending() const {
        const uint64_t taken = read.load(std::memory_order_acquire);
        return written.load(std::memory_order_acquire) - taken;
    }

    // The reader's: whether a line is there to take, looking at the writer's count only when
    // the lines it saw last are taken.
    bool Ready() {
        // Lines taken in turn before a message may have gone past what was seen here.
        const uint64_t next = read.load(std::memory_order_relaxed);
        if (next < seenWritten)
            return true;
        seenWritten = written.load(std::memory_order_acquire);
        return next < seenWritten;
    }
    const Slot& Next() const { return slots[read.load(std::memory_order_relaxed) % kSlots]; }
    void Taken() {
        read.store(read.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }

    // Set by the port's Close: no line is written or read after it.
    std::atomic<bool> closed{false};
    std::unique_ptr<Slot[]> slots;

    // The writer's line: its count, and the reader's as last seen, looked at again only when
    // the ring seems full.
    alignas(kCacheLine) std::atomic<uint64_t> written{0};
    uint64_t seenRead = 0;
    // Lines since the last look at how deep the looper's queue is (BLineSender::NoticeWhenDrained).
    uint32_t linesSinceLook = 0;
    // Written to in the writer's open batch (BLineBatch): whether the loop sleeps is looked at
    // when the batch closes.
    bool inBatch = false;
    // Set while a line is written, where lock assertions are on: two writers at once abort.
    std::atomic<bool> writing{false};

    // The reader's line.
    alignas(kCacheLine) std::atomic<uint64_t> read{0};
    uint64_t seenWritten = 0;
    // Lines taken since the queue was last looked at under its mutex (timed messages).
    uint32_t linesSinceTake = 0;
};
