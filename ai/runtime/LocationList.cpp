#include "ai/runtime/LocationList.h"

#include <utility>

void LocationList::Append(std::unique_ptr<NamedLocation> location)
{
    if (location)
        locations_.push_back(std::move(location));
}
