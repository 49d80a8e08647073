#pragma once
// Where each member of a formation stands behind its leader: three slots for each of the six
// formations (1 Echelon Right, 2 Echelon Left, 3 Skirmish Right, 4 Skirmish Left, 5 Wedge,
// 6 Column), as offsets in units of the caller's spacing. Filled once before the AI thread starts,
// read-only afterwards, so it has no lock.
#include "core/Vertex3.h"

#include <cstddef>
#include <cstdint>
#include <vector>

struct FormationSlot {
    std::int32_t formation;
    std::int32_t slot;
    std::int32_t dx;
    std::int32_t dy;
};

class FormationTable {
public:
    // Adds the 18 slots in their fixed order.
    void Fill();
    // The first slot of that formation and number; null when there is none.
    const FormationSlot* Find(std::int32_t formation, std::int32_t slot) const;
    std::size_t Size() const { return slots_.size(); }

private:
    std::vector<FormationSlot> slots_;
};

// The offset turned into the frame of the facing: x along the right-hand side, y backwards, z up
// (the facing is normalised first when it is not zero). A pure rotation; a zero facing gives zero.
Vertex3 RotateOffsetToFacing(const Vertex3& facing, const Vertex3& offset);
