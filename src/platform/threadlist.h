// A list guarded by a lock, for objects shared between the main thread and worker threads.
#pragma once

#include <mutex>
#include <vector>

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
        std::unique_lock<std::mutex> Guard;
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
    std::mutex Lock;
    std::vector<T> Items;
};
