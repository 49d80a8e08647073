#pragma once
// The root of every object that is written to a data file, recorded, or read back as a block, and
// the sized-header base of the active world objects. Shared with the AI library, so nothing here
// knows the type registry: reading constructors take the plain BinaryReader.
#include "core/BBox.h"

#include <cstdint>
#include <iosfwd>

class AppContext;
class BinaryReader;
class BinaryWriter;

// Versions from this one on carry a size word after the version.
inline constexpr std::int32_t SizedBlockVersion = 16;

// Writes a block header: type id, version, and the size only for a sized version.
void WriteBlockHeader(BinaryWriter& writer, std::int32_t typeId, std::int32_t version, std::int32_t size = 0);

class GameObject {
public:
    GameObject() = default;
    virtual ~GameObject() = default;

    GameObject(const GameObject&) = default;
    GameObject& operator=(const GameObject&) = default;

    virtual void Dump(std::ostream& out) const = 0;
    virtual void Write(std::ostream& out) const = 0;
    virtual std::int32_t TypeId() const = 0;
    virtual BBox GetBBox() const { return box; }
    virtual std::int32_t Category() const { return 3; }
    // Only classes that write a sized header answer these; the root throws.
    virtual std::int32_t goSize() const;
    virtual std::int32_t goVersion() const;

    BBox box;
};

class ActiveObjectBase : public GameObject {
public:
    ActiveObjectBase() = default;
    ActiveObjectBase(std::int32_t targetId, std::int32_t objectId) : targetId(targetId), objectId(objectId) { }
    // Reads the two integers; the reader stands just after the block header.
    explicit ActiveObjectBase(BinaryReader& reader);

    void Write(std::ostream& out) const override;
    std::int32_t goSize() const override { return 8; }
    std::int32_t goVersion() const override { return SizedBlockVersion; }

    virtual bool OnEvent(AppContext& app, std::int32_t time, std::int32_t code, std::int32_t value);

    std::int32_t targetId = 0;
    // The world's id of this instance; -1 until the world inserts it. Deferred work compares it.
    std::int32_t objectId = -1;
};
