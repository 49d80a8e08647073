/*
 * Walks a stream of typed blocks and turns each known one into an object. ReadObject reads the
 * header and hands the reader itself to the type's factory, whose object may call ReadList again
 * for blocks inside it. Those nested calls share the stream position, the end flag and the depth
 * count.
 */
#include "core/BlockReader.h"

#include "core/GameObject.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TypeRegistry.h"

BlockReader::BlockReader(InputStream& stream, LoaderContext* context)
    : BlockReader(stream, TypeRegistry::Instance(), context)
{
}

BlockReader::BlockReader(InputStream& stream, const TypeRegistry& registry, LoaderContext* context)
    : BinaryReader(stream), registry_(registry), context_(context)
{
}

std::unique_ptr<GameObject> BlockReader::ReadObject()
{
    const std::int32_t id = ReadInt32();
    const std::int32_t version = ReadInt32();
    std::int32_t size = 0;
    if (version >= SizedBlockVersion)
        size = ReadInt32();
    // Tested before the registry, so a factory is never asked for the end block.
    if (id == EndBlockId) {
        end_ = true;
        return nullptr;
    }
    if (const BlockFactory* factory = registry_.Find(id)) {
        if (depth_ >= MaxNesting)
            throw KivError(FormatText("%s: blocks nested too deep", Stream().Name().c_str()));
        ++depth_;
        // The guard lowers the depth on every way out, including a throw from Create.
        struct DepthGuard {
            int& depth;
            ~DepthGuard() { --depth; }
        } guard{depth_};
        return factory->Create(*this, id, version);
    }
    if (version < SizedBlockVersion)
        throw KivError(FormatText("%s: Unknown block ID.", Stream().Name().c_str()));
    SkipBytes(size);
    return nullptr;
}

void BlockReader::SkipBytes(std::int32_t size)
{
    InputStream& stream = Stream();
    const std::int64_t here = stream.Tell();
    stream.Seek(0, SeekDirection::End);
    const std::int64_t end = stream.Tell();
    // Comparing size with the difference avoids a sum that might pass the 32-bit range.
    if (size < 0 || here < 0 || here > end || size > end - here) {
        stream.Seek(static_cast<std::int32_t>(here), SeekDirection::Begin);
        throw KivError(FormatText("%s: block size %d out of range at offset %lld", stream.Name().c_str(), size,
                                  static_cast<long long>(here)));
    }
    stream.Seek(static_cast<std::int32_t>(here + size), SeekDirection::Begin);
}

std::vector<std::unique_ptr<GameObject>> BlockReader::ReadList()
{
    std::vector<std::unique_ptr<GameObject>> objects;
    end_ = false;
    while (!end_) {
        // Null also stands for a skipped block, so only end_ may stop the loop.
        if (auto object = ReadObject())
            objects.push_back(std::move(object));
    }
    // A nested list ends inside an outer ReadList; a flag left set would end that outer list too.
    end_ = false;
    return objects;
}

void WriteEndBlock(BinaryWriter& writer)
{
    WriteBlockHeader(writer, EndBlockId, 1);
}
