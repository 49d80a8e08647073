#pragma once
// The visible, animated part of a description: the room files an object of the kind shows as its
// models (sub-models), its numbered animations over them with frame ranges, timing, boxes and
// sounds, its collision cylinder and its death impact. Kinds with a model derive from it and read
// their models and animations with ReadModelsAndAnims once their own animation names are in force.
//
// An animation plays the key times of its sub-model's skinned mesh from its first frame on, each
// key-time unit lasting TimeScale milliseconds. Drawing and lighting pose the model at the whole
// key time that the time since the animation started gives; collision poses it at a fractional one.
#include "core/BBox.h"
#include "objects/ObjDesc.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class BoneAnim;
class ColorBufferSet;
class GameWorld;
class RoomTemplate;
struct ContactList;
struct ContactProbe;
struct SegmentHit;
struct SweepResult;

// One model of an animated description.
struct SubModel {
    // The room file used as the model, owned by the room-template cache; null for none ("~").
    RoomTemplate* model = nullptr;
    // The first skinned mesh of the model's object list; null when there is none.
    BoneAnim* boneAnim = nullptr;
    std::int32_t attachCount = 0;
    // The model's RoomTemplate::DrawsOpaque, taken when it is read.
    bool opaque = false;
};

// One numbered animation.
struct AnimRecord {
    enum SoundFlags : std::int32_t { NoRetriggerFlag = 1, LoopFlag = 16, DirectionalFlag = 64 };

    bool loop = true;
    std::int32_t firstFrame = 0;
    // LastFrame - FirstFrame + 1.
    std::int32_t frameCount = 1;
    // 1-based; 0 for none.
    std::int32_t subModel = 0;
    // 0 when the sub-model has no skinned mesh to play.
    float lengthMs = 0.0f;
    // Milliseconds per key-time unit.
    float timeScale = 1.0f;
    // Not owned; null without a sound or a sound system.
    Sound* sound = nullptr;
    std::int32_t soundFlags = 0;
    bool soundLoop = false;
    bool noRetrigger = false;
    bool directional = true;
    // 0 means the kind's default range.
    float soundRange = 0.0f;
    // What the model fills over the animation's frames.
    BBox box;
};

class AnimObjDesc : public ObjDesc {
public:
    static constexpr float DefaultWidth = 2.5f;
    static constexpr float DefaultHeight = 6.5f;

    // The plain description's keys, then [Info] Width, Height and DeathImpact (loaded through the
    // world when it names a file) and [Bullets] 1. The models and animations come later, when the
    // kind calls ReadModelsAndAnims.
    AnimObjDesc(const IniFile& file, std::string name, GameWorld& world);
    ~AnimObjDesc() override;

    float GetHeight() const override { return height; }
    float GetWidth() const override { return width; }
    // The mover's matrix times the rigid inverse of the frame of the first anchor of sub-model 1's
    // model; the mover's matrix alone without such an anchor.
    Matrix34 GetMountMatrix(const Mover& mover) const override;
    std::int32_t GetSubModelCount() const override { return static_cast<std::int32_t>(subModels.size()); }
    // The leaves of sub-model i + 1's object list; 0 without that model.
    std::int32_t GetFrameCount(std::int32_t subModel) const override;

    // The animated operations. Each finds the animation of the type and its sub-model; a missing
    // animation, sub-model or model does nothing and answers false.
    //
    // The model drawn at placement, posed at the key time of the renderer's frame time: the
    // renderer carries the key time for the call and its own time again afterwards.
    virtual bool DrawAnim(Renderer& renderer, const Matrix34& placement, std::int32_t flags, std::int32_t type,
                          std::int32_t startMs, ColorBufferSet* colours) const;
    // Whether the model of the type's animation draws only colours of alpha 1, so that blending
    // it leaves the picture as it is; false without animation, sub-model or model.
    bool DrawsOpaque(std::int32_t type) const;
    // Whether the model of the type's animation, placed, lies wholly outside the renderer's view
    // volume, so that drawing it would cover no pixel. Its box holds every frame of the animation;
    // false without a model or with an empty or unbounded box.
    bool OutOfView(const Renderer& renderer, const Matrix34& placement, std::int32_t type) const;
    // The model's object list lit as placed, at the key time of nowMs (the frame time).
    virtual bool LightAnim(std::int32_t nowMs, const Matrix34& placement, const ::Light& lights,
                           ColorBufferSet* colours, std::int32_t type, std::int32_t startMs) const;
    // The animation type a Type text names: its decimal value. Kinds with named animations
    // override it.
    virtual std::int32_t AnimTypeFromName(const std::string& text) const;
    // The collision queries ask the skinned mesh at the collision key time of elapsedMs, and
    // without one the model's object list, untimed.
    virtual bool AnimCollideTransformed(std::int32_t elapsedMs, std::int32_t type, const BBox& box,
                                        const Vertex3& displacement, float floorCos, const Matrix34& placement,
                                        SweepResult& result) const;
    // The hit comes back into the caller's frame.
    virtual bool AnimSegmentHitTransformed(std::int32_t elapsedMs, std::int32_t type, const Vertex3& start,
                                           const Vertex3& end, const Matrix34& placement, SegmentHit* hit) const;
    // The model's object list as the time poses it, with no key time.
    virtual bool AnimCollide(std::int32_t elapsedMs, std::int32_t type, const BBox& box, const Vertex3& displacement,
                             float floorCos, SweepResult& result) const;
    virtual bool AnimSegmentNearestHit(std::int32_t elapsedMs, std::int32_t type, const Vertex3& start,
                                       const Vertex3& end, SegmentHit* hit) const;
    // The animation's box; without animations or without that type, GetModelBox. KivError
    // "No Rooms in AnimObjDesc." without sub-models.
    virtual BBox GetAnimBox(std::int32_t type) const;
    // The box of sub-model 1's model (empty without a model); the same KivError without sub-models.
    virtual BBox GetModelBox() const;
    virtual bool AnimCollectContacts(std::int32_t elapsedMs, std::int32_t type, const ContactProbe& probe,
                                     ContactList& contacts) const;
    // The same with the model placed so; at most two contacts come back into the caller's frame.
    bool AnimCollectContactsTransformed(std::int32_t elapsedMs, std::int32_t type, const ContactProbe& probe,
                                        ContactList& contacts, const Matrix34& placement) const;

    // [Stats] NumRooms and NumAnims, the sections "Room1".. of the sub-models and "1".. of the
    // animations. Each animation with a non-zero type is indexed by it; a later one replaces an
    // earlier one of the same type. Models are lit once for the renderer when there is one.
    void ReadModelsAndAnims(const IniFile& file, GameWorld& world);

    // The animation indexed by type; null when there is none.
    const AnimRecord* FindAnim(std::int32_t type) const;
    // Its length in whole milliseconds; 0 when there is none.
    std::int32_t GetAnimLength(std::int32_t type) const;
    // The sub-model to pose for the animation of type started at startMs, with timeMs replaced by
    // the key time to pose it at: a looping animation wraps, a finished one-shot holds its end.
    // Null, and the time left alone, when the type, its sub-model or the model is missing.
    const SubModel* KeyTimeAt(std::int32_t type, std::int32_t& timeMs, std::int32_t startMs) const;
    // The fractional key time of the collision queries, elapsedMs into the animation; it wraps
    // whether the animation loops or not. Null when KeyTimeAt would be.
    const SubModel* CollisionKeyTimeAt(std::int32_t type, std::int32_t elapsedMs, float& keyTime) const;

    float width = DefaultWidth;
    float height = DefaultHeight;
    std::string deathImpactName;
    // Owned by the object-file cache; null without one.
    ObjDesc* deathImpact = nullptr;
    std::string bulletGraphic = "laser.kof";
    std::vector<SubModel> subModels;
    std::vector<AnimRecord> anims;
    // Into anims, which never grows after reading.
    std::map<std::int32_t, const AnimRecord*> animIndex;

private:
    // The animation's sub-model when its number is in range; null otherwise.
    const SubModel* SubModelOf(const AnimRecord& anim) const;
    // The animation of type with a model to pose; null otherwise.
    const SubModel* PosedSubModel(std::int32_t type, const AnimRecord*& anim) const;
    // The first key time of the animation plus one: where its time starts.
    static float BaseKey(const AnimRecord& anim, const SubModel& model);
    SubModel ReadSubModel(const IniFile& file, GameWorld& world, std::int32_t number) const;
    AnimRecord ReadAnim(const IniFile& file, GameWorld& world, std::int32_t number, std::int32_t& type) const;
};
