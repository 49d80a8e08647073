/*
 * Reads, writes and serves two lists of a room file, texture names and stored objects. The name
 * list keeps its textures in a second list matched by position: LoadAll extends it and ReleaseAll
 * empties it, so GetTexture gives null before the one and after the other. The object list holds
 * no nulls and finds its lightmaps by testing each element's type.
 */
#include "world/ResourceList.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "render/Lightmap.h"
#include "render/TextureManager.h"
#include "world/BlockChecks.h"

#include <ostream>

namespace {

constexpr std::int32_t ListVersion = 1;

// A count read from the stream whose items take at least itemBytes each.
std::int32_t ReadCount(BinaryReader& reader, std::int64_t itemBytes, const char* what)
{
    // With 8 bytes per item and 10 left, a count of 2 needs 16 and is refused here, before it can
    // drive a reservation or a long loop.
    const std::int32_t count = reader.ReadInt32();
    CheckCount(reader, count, itemBytes, BytesLeft(reader), what);
    return count;
}

} // namespace

// ---- TextureNameList ----

TextureNameList::TextureNameList(BinaryReader& reader)
{
    // Each name is at least its zero byte.
    const std::int32_t count = ReadCount(reader, 1, "texture name count");
    names_.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i)
        names_.push_back(reader.ReadString());
}

void TextureNameList::Dump(std::ostream& out) const
{
    out << "Texture List:\n";
    for (std::size_t i = 0; i < names_.size(); ++i)
        out << i << ": " << names_[i] << '\n';
}

void TextureNameList::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), ListVersion);
    writer.WriteInt32(Count());
    for (const auto& name : names_)
        writer.WriteString(name);
}

int TextureNameList::FindOrAdd(const std::string& name)
{
    for (std::size_t i = 0; i < names_.size(); ++i) {
        if (names_[i] == name)
            return static_cast<int>(i);
    }
    names_.push_back(name);
    return static_cast<int>(names_.size()) - 1;
}

Texture* TextureNameList::GetTexture(int index) const
{
    // The bound is the textures held, not the names, and the sign is tested before the cast would
    // turn -1 into a huge index.
    if (index < 0 || static_cast<std::size_t>(index) >= textures_.size())
        return nullptr;
    return textures_[static_cast<std::size_t>(index)];
}

// The number of textures held is the index of the next name: with 5 names and 3 textures it
// fetches 3 and 4. If Get throws, nothing is pushed and the two lists stay matched.
void TextureNameList::LoadAll(TextureManager& manager)
{
    // Resumes after the names already held, so a second call takes no second use.
    while (textures_.size() < names_.size())
        textures_.push_back(manager.Get(names_[textures_.size()], true));
}

void TextureNameList::ReleaseAll(TextureManager& manager)
{
    // Only names whose texture was taken are released; clearing then makes a second call do
    // nothing.
    for (std::size_t i = 0; i < textures_.size(); ++i)
        manager.Release(names_[i]);
    textures_.clear();
}

// ---- ObjectList ----

ObjectList::ObjectList(BlockReader& reader)
{
    // Each element is at least a type id and a version.
    const std::int32_t count = ReadCount(reader, 8, "object list count");
    for (std::int32_t i = 0; i < count; ++i) {
        auto object = reader.ReadObject();
        // A null without the end flag is a block left out: it still uses up one of the count, so
        // the list may end up shorter than count.
        if (!object && reader.EndFlag()) {
            // The end block belongs to whatever list holds this one; it must not end that list.
            reader.ClearEndFlag();
            throw KivError(FormatText("%s: object list of %d ends after %d", reader.Stream().Name().c_str(), count, i));
        }
        Append(std::move(object));
    }
}

void ObjectList::Append(std::unique_ptr<GameObject> object)
{
    if (object)
        elements_.push_back(std::move(object));
}

void ObjectList::Dump(std::ostream& out) const
{
    for (const auto& element : elements_)
        element->Dump(out);
}

void ObjectList::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), ListVersion);
    // This counts the elements held, not the number once read, so it matches the blocks that
    // follow.
    writer.WriteInt32(Count());
    for (const auto& element : elements_)
        element->Write(out);
}

void ObjectList::UploadAll(Renderer& renderer)
{
    for (const auto& element : elements_) {
        if (auto* lightmap = dynamic_cast<Lightmap*>(element.get()))
            lightmap->RequestUpload(renderer);
    }
}

void ObjectList::ReleaseAll(Renderer& renderer)
{
    for (const auto& element : elements_) {
        if (auto* lightmap = dynamic_cast<Lightmap*>(element.get()))
            lightmap->Release(renderer);
    }
}

Lightmap* ObjectList::FindById(std::int32_t id) const
{
    for (const auto& element : elements_) {
        // Elements of other types give null here and are passed over; the list still owns the
        // lightmap it returns.
        auto* lightmap = dynamic_cast<Lightmap*>(element.get());
        if (lightmap && lightmap->Id() == id)
            return lightmap;
    }
    return nullptr;
}
