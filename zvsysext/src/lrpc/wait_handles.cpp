/*
 * Keeps one process-wide map from descriptor number to semaphore; each operation holds the map's
 * lock for a single lookup or change, and Find returns a shared pointer, so the semaphore outlives
 * the removal of its entry.
 */
#include "lrpc/wait_handles.h"

#include <mutex>
#include <unordered_map>

namespace NS_ZvLRPC::WaitHandles {

namespace {

struct Table {
    std::mutex lock;
    std::unordered_map<int, std::shared_ptr<plat::FifoSemaphore>> by_fd;
};

Table& TheTable() {
    static Table table;
    return table;
}

}  // namespace

void Add(const std::shared_ptr<plat::FifoSemaphore>& semaphore) {
    if (!semaphore || !*semaphore) return;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    t.by_fd[semaphore->fd()] = semaphore;
}

void Remove(const plat::FifoSemaphore* semaphore) {
    if (semaphore == nullptr || !*semaphore) return;
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.by_fd.find(semaphore->fd());
    // The descriptor number may by now belong to another semaphore's entry, so the object itself
    // is compared before erasing.
    if (it != t.by_fd.end() && it->second.get() == semaphore) t.by_fd.erase(it);
}

std::shared_ptr<plat::FifoSemaphore> Find(int fd) {
    Table& t = TheTable();
    std::lock_guard<std::mutex> guard(t.lock);
    const auto it = t.by_fd.find(fd);
    return it == t.by_fd.end() ? nullptr : it->second;
}

}  // namespace NS_ZvLRPC::WaitHandles
