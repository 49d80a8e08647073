// Saved records of active objects, movers and characters. Whatever the bytes, reading ends in
// objects or a KivError; what was read answers its queries, and writes back to bytes that read
// and write the same again (the first write may still cap a character's health).
#include "BlockRoundTrip.h"
#include "core/GameObject.h"
#include "core/TypeRegistry.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterInfo.h"
#include "objects/Mover.h"
#include "objects/ObjectTypes.h"

#include <cstdint>
#include <memory>

namespace {

const TypeRegistry& Registry()
{
    static const std::unique_ptr<TypeRegistry> registry = [] {
        auto r = std::make_unique<TypeRegistry>();
        RegisterObjectTypes(*r);
        return r;
    }();
    return *registry;
}

void Query(const Mover& mover)
{
    for (std::int32_t t : {0, 40, -2147483647 - 1, 2147483647}) {
        mover.PositionAt(t);
        mover.TransformAt(t);
    }
    mover.GetHeading();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return CheckBlockRoundTrip(data, size, Registry(), [](GameObject& object) {
        if (const auto* mover = dynamic_cast<const Mover*>(&object))
            Query(*mover);
        if (const auto* character = dynamic_cast<const CharacterInfo*>(&object)) {
            character->AimErrorScale();
            character->ApplyAimError({1, 0, 0});
        }
        if (const auto* active = dynamic_cast<const ActiveObject*>(&object)) {
            Query(active->mover);
            active->GetBoxAt(100);
            active->MakeObjInfo(100);
        }
    });
}
