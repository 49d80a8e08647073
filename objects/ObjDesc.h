#pragma once
// The shared, read-only description of a kind of world object, built once from its object file
// and pointed to by every object made from that file: mass, step height, target id, disabled
// flag, priority and local lighting. The visible, animated descriptions and every kind's own
// derive from it and answer the operations below in their own way.
#include "core/BlockReader.h"
#include "core/BlockTypes.h"
#include "core/Matrix34.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <string>
#include <string_view>

class GameWorld;
class IniFile;
class Light;
class Mover;
class Renderer;
class RoomTemplate;
class Sound;
class WorldContext;

class ObjDesc {
public:
    // The mass of what does not move, and of a description without one.
    static constexpr float Immovable = 1e8f;
    static constexpr Vertex3 DefaultOffset{0.0f, 0.0f, 5.2f};

    // [Physics] Mass and StepHeight, [Info] Disable, TargetID, ObjPriority and LocalLight of the
    // object file. defaultStepHeight is the "StepHeight" preference.
    ObjDesc(const IniFile& file, std::string name, float defaultStepHeight);
    virtual ~ObjDesc();

    ObjDesc(const ObjDesc&) = delete;
    ObjDesc& operator=(const ObjDesc&) = delete;

    // Draws the object placed so at the time; the plain description draws nothing.
    virtual void Draw(Renderer& renderer, std::int32_t timeMs, const Matrix34& placement, const Light* lights) const;
    virtual float GetHeight() const { return 0.0f; }
    virtual float GetWidth() const { return 0.0f; }
    // Added to an object's position for its portal and sight tests.
    virtual Vertex3 GetOffset() const { return offset; }
    virtual std::int32_t TypeId() const { return BlockType::ActiveObject; }
    // Where something mounted on the object sits.
    virtual Matrix34 GetMountMatrix(const Mover& mover) const;
    virtual float GetMass() const { return mass; }
    virtual bool IsDisabled() const { return (flags & Disabled) != 0; }
    virtual void SetDisabled(bool disabled);
    // The model rooms an object of this kind lights, and the members of each.
    virtual std::int32_t GetSubModelCount() const { return 1; }
    virtual std::int32_t GetFrameCount(std::int32_t /*subModel*/) const { return 0; }

    enum Flags : std::int32_t { Disabled = 1 };

    // Counts that size what a description allocates lie within 0..MaxCount.
    static constexpr std::int32_t MaxCount = 1024;
    // The shared sound that [Sounds] key names (defaultName without the key), loaded with that
    // many plays that may sound at once; null for an empty name and without a sound system.
    static Sound* LookupSound(const IniFile& file, WorldContext& world, std::string_view key,
                              std::string_view defaultName = {}, std::int32_t slots = 1);
    // A room file used as a model, through the world's cache, lit for the renderer when there is
    // one: here on the render thread, else by the upload the cache queued for that thread.
    static RoomTemplate* LoadModel(GameWorld& world, const std::string& roomName);
    // The "StepHeight" preference: the step height of a description without its own.
    static float StepHeightPreference(WorldContext& world);
    // An int that sizes an allocation; KivError naming the key outside 0..MaxCount.
    static std::int32_t ReadCount(const IniFile& file, std::string_view section, std::string_view key,
                                  std::int32_t defaultValue);

    // A duration in seconds as whole milliseconds, truncated and held in the int32 range; a value
    // that is not a number gives 0.
    static std::int32_t ReadSecondsAsMs(const IniFile& file, std::string_view section, std::string_view key,
                                        float defaultSeconds);

    // The object file's name, as objects write it.
    std::string name;
    float mass = Immovable;
    float stepHeight = 0.0f;
    std::int32_t flags = 0;
    std::int32_t targetId = 0;
    Vertex3 offset = DefaultOffset;
    // 120 marks a shard kind spawned only in the viewer's room.
    std::uint8_t priority = 0;
    bool localLight = true;
};

// A loader context that finds descriptions by object-file name, so objects read from a saved
// record get theirs back. Without one an object is read without a description.
class DescriptionSource : public LoaderContext {
public:
    // Null when the file describes nothing; a file that cannot be loaded is a KivError.
    virtual ObjDesc* LoadObjectFile(const std::string& fileName) = 0;
};
