// Saved troops, read into a world that holds the troop kinds of the tests (so weapon records find
// their descriptions). Whatever the bytes, reading ends in objects or a KivError; a troop read
// answers its movement and sight questions and copies itself, and what was read writes back to
// bytes that read and write the same again (the first write may still settle the current weapon
// and a character's health).
#include "tests/support/LoaderWorld.h"
#include "tests/support/TroopKinds.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/KivError.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "objects/ObjectTypes.h"
#include "objects/Troop.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct Reading {
    Reading()
    {
        AddTroopFiles(world.files);
        RegisterObjectTypes(registry);
    }
    LoaderWorld world;
    TypeRegistry registry;
};

Reading& Shared()
{
    static Reading reading;
    return reading;
}

void Exercise(Troop& troop)
{
    troop.GetMoveVelocity(40.0);
    troop.FiringFrame(100);
    troop.EyeRay(100);
    troop.MakeObjInfo(100);
    for (std::int32_t type = -1; type <= 4; ++type)
        troop.AmmoAmount(type);
    troop.CurrentWeapon();
    Troop copy;
    copy.CopyFrom(troop);
    std::ostringstream ignored;
    copy.Write(ignored);
}

std::string ReadExerciseWrite(const void* data, std::size_t size)
{
    Reading& reading = Shared();
    MemoryInputStream in(data, size, "fuzz.sav");
    WorldDescriptionSource source(reading.world);
    BlockReader reader(in, reading.registry, &source);
    std::ostringstream out;
    for (const auto& object : reader.ReadList()) {
        if (auto* troop = dynamic_cast<Troop*>(object.get()))
            Exercise(*troop);
        object->Write(out);
    }
    BinaryWriter writer(out);
    WriteEndBlock(writer);
    return out.str();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string written;
    try {
        written = ReadExerciseWrite(data, size);
    } catch (const KivError&) {
        return 0;
    }
    written = ReadExerciseWrite(written.data(), written.size());
    if (ReadExerciseWrite(written.data(), written.size()) != written)
        std::abort();
    return 0;
}
