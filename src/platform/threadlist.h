// A list guarded by a lock, for objects shared between the main thread and worker threads. The
// lock is re-entrant: a thread that holds it may take it again (the main thread does, when it
// runs a worker's end handler while it holds the list).
#pragma once

#include <mutex>
#include <vector>

namespace animora {

template <typename T>
class TThreadList {
public:
    // Holds the lock for as long as it lives.
    class Locked {
    public:
        explicit Locked(TThreadList& list) : Guard(list.Lock), Items(list.Items) {}
        std::vector<T>& operator*() { return Items; }
        std::vector<T>* operator->() { return &Items; }

    private:
        std::unique_lock<std::recursive_mutex> Guard;
        std::vector<T>& Items;
    };

    Locked LockList() { return Locked(*this); }

    void Add(T item)
    {
        std::lock_guard guard(Lock);
        Items.push_back(std::move(item));
    }

    void Remove(const T& item)
    {
        std::lock_guard guard(Lock);
        std::erase(Items, item);
    }

    std::size_t Count()
    {
        std::lock_guard guard(Lock);
        return Items.size();
    }

private:
    std::recursive_mutex Lock;
    std::vector<T> Items;
};

} // namespace animora
