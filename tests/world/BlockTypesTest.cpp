// Every folder's block types in one registry: no id is taken twice, and each factory makes an
// object that answers the id it is registered under.
#include "MeshBytes.h"
#include "tests/support/ByteBuilder.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/KivErrorText.h"

#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/CoreTypes.h"
#include "core/Image.h"
#include "core/MemoryInputStream.h"
#include "core/TypeRegistry.h"
#include "objects/ActiveObject.h"
#include "objects/CharacterInfo.h"
#include "objects/Mover.h"
#include "objects/ObjectTypes.h"
#include "objects/Troop.h"
#include "render/RenderTypes.h"
#include "world/WorldTypes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

void RegisterEveryFolder(TypeRegistry& registry)
{
    RegisterCoreTypes(registry);
    RegisterRenderTypes(registry);
    RegisterWorldTypes(registry);
    RegisterObjectTypes(registry);
}

std::unique_ptr<GameObject> ReadOne(const TypeRegistry& registry, const std::string& bytes, std::string& error)
{
    MemoryInputStream stream(bytes.data(), bytes.size(), "types.kiv");
    BlockReader reader(stream, registry);
    std::unique_ptr<GameObject> object;
    error = KivErrorText([&] { object = reader.ReadObject(); });
    return object;
}

// Records of the types whose fields cannot all be zero. Every other type reads its header, zeros
// (empty counts) and an end block for the lists.
std::map<std::int32_t, std::string> SpelledRecords(const TypeRegistry& registry)
{
    std::map<std::int32_t, std::string> records;
    const Image picture(1, 1, 24);
    records[BlockType::Image] = WrittenBytes(picture);
    records[BlockType::Lightmap] = Bytes().I(BlockType::Lightmap).I(1).I(1).I(1).I(0).Raw(WrittenBytes(picture)).str();
    records[BlockType::Portal] = WrittenBytes(*MakePortal(1, {0, 0, 0}, {1, 0, 0}));
    records[BlockType::RoomTemplate] = WrittenBytes(*TemplateA());
    records[BlockType::ActiveObject] = WrittenBytes(ActiveObject());
    records[BlockType::CharacterInfo] = WrittenBytes(CharacterInfo());
    records[BlockType::Mover] = WrittenBytes(Mover());
    // An unarmed troop: one with weapons reads only into a world.
    records[BlockType::Troop] = WrittenBytes(Troop());
    records[BlockType::Anchor] =
        Bytes().I(BlockType::Anchor).I(1).Raw(MeshRecord(QuadSpec())).M34(Matrix34()).I(1).str();
    records[BlockType::VertexPool] = Bytes()
                                         .I(BlockType::VertexPool)
                                         .I(1)
                                         .I(2)
                                         .I(100)
                                         .I(0)
                                         .I(100)
                                         .Raw(MeshRecord(QuadSpec(0)))
                                         .Raw(MeshRecord(QuadSpec(3)))
                                         .str();
    // The skinned mesh as it writes itself once made from that pool.
    std::string error;
    if (auto skinned = ReadOne(registry, records[BlockType::VertexPool], error))
        records[BlockType::BoneAnim] = WrittenBytes(*skinned);
    return records;
}

} // namespace

TEST(BlockTypes, EveryFolderRegistersInOneRegistryWithoutClash)
{
    TypeRegistry registry;
    ASSERT_EQ(KivErrorText([&] { RegisterEveryFolder(registry); }), NothingThrown);
    // A folder's registration run twice is refused at the first id it repeats.
    EXPECT_EQ(KivErrorText([&] { RegisterWorldTypes(registry); }), "Block type 3 is registered twice.");
}

TEST(BlockTypes, EachFactoryMakesAnObjectOfItsOwnId)
{
    TypeRegistry registry;
    RegisterEveryFolder(registry);
    const auto spelled = SpelledRecords(registry);
    int registered = 0;
    for (std::int32_t id = 0; id < 1000; ++id) {
        if (!registry.Find(id))
            continue;
        ++registered;
        std::unique_ptr<GameObject> object;
        std::string error;
        if (const auto it = spelled.find(id); it != spelled.end()) {
            object = ReadOne(registry, it->second, error);
        } else {
            for (std::int32_t zeros = 0; zeros <= 24 && !object; ++zeros) {
                Bytes record;
                record.I(id).I(1);
                for (std::int32_t i = 0; i < zeros; ++i)
                    record.I(0);
                object = ReadOne(registry, record.End().str(), error);
            }
        }
        if (!object) {
            ADD_FAILURE() << "type " << id << ": " << error;
            continue;
        }
        // A read vertex pool is kept only as the skinned mesh made from it.
        EXPECT_EQ(object->TypeId(), id == BlockType::VertexPool ? BlockType::BoneAnim : id);
    }
    EXPECT_GT(registered, 0);
}
