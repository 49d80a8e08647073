#pragma once
// The mission's named locations in file order, emptied by the mission-end reset. Filled and read
// on the AI thread.
#include "core/BBox.h"
#include "core/Vertex3.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct NamedLocation {
    std::int32_t room = 0;
    std::string name;
    Vertex3 position;
    BBox area;
};

class LocationList {
public:
    void Append(std::unique_ptr<NamedLocation> location);
    void Clear() { locations_.clear(); }
    std::size_t Size() const { return locations_.size(); }
    // The first location named exactly so (case counts): its room, and its position, or for a
    // location stored without one (0, 0, 0) the room number as x with y and z unset (1e8).
    bool FindByName(std::string_view name, std::int32_t& room, Vertex3& position) const;
    const std::vector<std::unique_ptr<NamedLocation>>& All() const { return locations_; }

private:
    std::vector<std::unique_ptr<NamedLocation>> locations_;
};
