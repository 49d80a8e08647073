/*
 * Holds the formations' slot offsets and turns an offset into the frame of a facing; scaling by
 * the spacing is left to the caller.
 */
#include "ai/runtime/FormationTable.h"

#include <cmath>

namespace {

constexpr FormationSlot Slots[] = {
    {5, 1, -1, -1}, {5, 2, -1, 1}, {5, 3, -2, 0}, {6, 1, 1, -1}, {6, 2, 1, 1},   {6, 3, 0, 2},
    {1, 1, 0, -2},  {1, 2, 1, -1}, {1, 3, 1, 1},  {2, 1, 0, -2}, {2, 2, -1, -1}, {2, 3, -1, 1},
    {3, 1, -1, -1}, {3, 2, 1, -1}, {3, 3, 2, 0},  {4, 1, 1, -1}, {4, 2, -1, -1}, {4, 3, -2, 0},
};

} // namespace

void FormationTable::Fill()
{
    // Replaces the contents, so a repeated call still leaves 18 slots but invalidates pointers
    // that Find returned.
    slots_.assign(std::begin(Slots), std::end(Slots));
}

const FormationSlot* FormationTable::Find(std::int32_t formation, std::int32_t slot) const
{
    for (const FormationSlot& entry : slots_) {
        if (entry.formation == formation && entry.slot == slot)
            return &entry;
    }
    return nullptr;
}

Vertex3 RotateOffsetToFacing(const Vertex3& facing, const Vertex3& offset)
{
    // A zero facing stays zero through the division, so both cross products and the result are
    // zero too.
    const Vertex3 back = -(facing / std::sqrt(facing.LengthSquared()));
    const Vertex3 right = back.Cross(WorldUp);
    const Vertex3 up = right.Cross(back);
    return right * offset.x + back * offset.y + up * offset.z;
}
