/*
 * Shares one unowned pointer between threads; the release store pairs with the acquire load,
 * publishing the object's earlier writes.
 */
#include "ui/KWindowOrder.h"

#include <atomic>

namespace {

std::atomic<const KWindowOrder*> gOrder{nullptr};

} // namespace

const KWindowOrder* KWindowOrder::Current() {
    return gOrder.load(std::memory_order_acquire);
}

void KWindowOrder::Set(const KWindowOrder* order) {
    gOrder.store(order, std::memory_order_release);
}
