#pragma once
// What a frame looked up, in the order it looked it up, for the next frame to read back in turn:
// a standing display asks for the same things in the same order each frame, and reading the next
// of them from one short array spares a hash lookup into nodes the 3-D frame has pushed out of the
// caches. A key out of that order is looked up by the owner as before and noted here.
#include <cstddef>
#include <utility>
#include <vector>

template <typename Key, typename Value> class FrameOrder {
public:
    // The value noted at this point of the order when its key is key, moving on past it.
    const Value* Next(const Key& key)
    {
        if (next_ < order_.size() && order_[next_].first == key)
            return &order_[next_++].second;
        return nullptr;
    }
    // The key's value as the next in the order; what followed it before is dropped.
    void Note(const Key& key, const Value& value)
    {
        order_.resize(next_);
        order_.emplace_back(key, value);
        ++next_;
    }
    // A new frame reads from the first again.
    void Restart() { next_ = 0; }
    // The values noted may no longer hold (their owner erased or changed one).
    void Forget()
    {
        order_.clear();
        next_ = 0;
    }

private:
    std::vector<std::pair<Key, Value>> order_;
    std::size_t next_ = 0;
};
