#pragma once
// A marker-list member that reports its deletion, for the tests of who deletes a marker list when.
#include "world/Drawable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>

class DeletionProbe : public Drawable {
public:
    explicit DeletionProbe(std::shared_ptr<std::atomic<bool>> deleted) : deleted_(std::move(deleted)) { }
    ~DeletionProbe() override { *deleted_ = true; }

    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return 3; }

private:
    std::shared_ptr<std::atomic<bool>> deleted_;
};
