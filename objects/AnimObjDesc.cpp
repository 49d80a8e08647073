/*
 * Turns an object description file into sub-models and animations, then answers for an animation
 * type and a time what to draw, light or collide with. ReadModelsAndAnims fills the tables and the
 * queries read them, going from type to record to sub-model and on to a key time. Drawing and
 * lighting pass the current and the start time through KeyTimeAt; the collision queries, all but
 * AnimCollide, pass elapsed time through CollisionKeyTimeAt. A type that leads to no model makes
 * drawing, lighting and collision return false.
 */
#include "objects/AnimObjDesc.h"

#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/GameWorld.h"
#include "objects/Mover.h"
#include "render/Renderer.h"
#include "world/BoneAnim.h"
#include "world/Contact.h"
#include "world/DrawableList.h"
#include "world/KivAnchor.h"
#include "world/RoomTemplate.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace {

// Lengths at or below this play no time.
constexpr float NoLength = 0.00001f;

// The renderer carries another frame time until the scope ends.
class FrameTimeScope {
public:
    FrameTimeScope(Renderer& renderer, std::int32_t timeMs) : renderer_(renderer), saved_(renderer.frameTime.load())
    {
        renderer_.frameTime = timeMs;
    }
    // Restoring in the destructor covers an exception thrown while drawing as well.
    ~FrameTimeScope() { renderer_.frameTime = saved_; }
    // A copy would write the saved time back a second time, at the end of its own life.
    FrameTimeScope(const FrameTimeScope&) = delete;
    FrameTimeScope& operator=(const FrameTimeScope&) = delete;

private:
    Renderer& renderer_;
    std::int32_t saved_;
};

// The decimal value at the start of the text, as atoi reads it, but held at the int32 limits.
std::int32_t DecimalValue(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    // One sign at most is taken, so "+-5" stops at the second sign and gives 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    // The cap keeps a long run of digits from overflowing while staying outside the int32 range,
    // so the clamp below still sees it as too large: "99999999999" is held at 4294967296 and
    // returns 2147483647. "-5x" returns -5.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 32);
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(
        negative ? -value : value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The time an animation of this length wraps by: whole milliseconds, none below one.
std::int64_t WrapLength(float lengthMs)
{
    // Callers must test for 0 before taking a remainder, as a division by 0 is undefined.
    return lengthMs > NoLength ? SaturatingMs(lengthMs) : 0;
}

} // namespace

// Rooms and animations are not read here; ReadModelsAndAnims does that, and until it has run a
// lookup by type finds nothing.
AnimObjDesc::AnimObjDesc(const IniFile& file, std::string name, GameWorld& world)
    : ObjDesc(file, std::move(name), StepHeightPreference(world))
{
    width = file.GetFloat("Info", "Width", DefaultWidth);
    height = file.GetFloat("Info", "Height", DefaultHeight);
    deathImpactName = file.GetString("Info", "DeathImpact", "");
    if (!deathImpactName.empty())
        deathImpact = world.LoadObjectFile(deathImpactName);
    bulletGraphic = file.GetString("Bullets", "1", "laser.kof");
}

AnimObjDesc::~AnimObjDesc() = default;

Matrix34 AnimObjDesc::GetMountMatrix(const Mover& mover) const
{
    // Without a first model or its anchors the mover's own transform serves unchanged.
    if (subModels.empty() || !subModels.front().model || !subModels.front().model->anchors)
        return mover.transform;
    for (const auto& member : subModels.front().model->anchors->Members()) {
        // The first KivAnchor wins. Undoing its frame before applying the mover's puts the anchor,
        // rather than the model's origin, at the mover's place.
        if (const auto* anchor = dynamic_cast<const KivAnchor*>(member.get()))
            return mover.transform.Multiply(anchor->frame.InverseRigid());
    }
    return mover.transform;
}

std::int32_t AnimObjDesc::GetFrameCount(std::int32_t subModel) const
{
    // This index counts from 0, unlike the Room number in an animation record, which counts from 1
    // and goes through SubModelOf.
    if (subModel < 0 || subModel >= GetSubModelCount())
        return 0;
    const RoomTemplate* model = subModels[static_cast<std::size_t>(subModel)].model;
    return model && model->objects ? model->objects->DrawableCount() : 0;
}

std::int32_t AnimObjDesc::AnimTypeFromName(const std::string& text) const
{
    // Text that does not start with a number gives 0, the value ReadModelsAndAnims treats as no
    // type.
    return DecimalValue(text);
}

// ---- reading ----

void AnimObjDesc::ReadModelsAndAnims(const IniFile& file, GameWorld& world)
{
    const std::int32_t roomCount = ReadCount(file, "Stats", "NumRooms", 0);
    const std::int32_t animCount = ReadCount(file, "Stats", "NumAnims", 0);
    subModels.clear();
    anims.clear();
    animIndex.clear();
    subModels.reserve(static_cast<std::size_t>(roomCount));
    // Sub-models come before animations because ReadAnim checks its frames against their key times
    // and measures its box on their models.
    for (std::int32_t n = 1; n <= roomCount; ++n)
        subModels.push_back(ReadSubModel(file, world, n));

    std::vector<std::int32_t> types;
    anims.reserve(static_cast<std::size_t>(animCount));
    for (std::int32_t n = 1; n <= animCount; ++n) {
        std::int32_t type = 0;
        anims.push_back(ReadAnim(file, world, n, type));
        types.push_back(type);
    }
    // The index holds pointers into anims, so it is built after the last push_back; growing anims
    // later could leave them dangling. Type 0 stays out of the index, and of two animations with
    // the same type the later one is found.
    for (std::size_t i = 0; i < anims.size(); ++i) {
        if (types[i] != 0)
            animIndex[types[i]] = &anims[i];
    }
}

SubModel AnimObjDesc::ReadSubModel(const IniFile& file, GameWorld& world, std::int32_t number) const
{
    const std::string section = FormatText("Room%d", number);
    SubModel sub;
    const std::string roomName = file.GetString(section, "Room", "~");
    // A missing Room key leaves the model null but still yields an entry, so the numbers of the
    // rooms after it do not shift.
    if (roomName != "~") {
        sub.model = LoadModel(world, roomName);
        sub.opaque = sub.model->DrawsOpaque();
        if (auto* list = dynamic_cast<DrawableList*>(sub.model->objects.get())) {
            for (const auto& member : list->Members()) {
                // The first skinned mesh found supplies the key times and answers the collision
                // queries for the whole sub-model.
                if (member->TypeId() == BoneAnim::BlockTypeId) {
                    sub.boneAnim = dynamic_cast<BoneAnim*>(member.get());
                    break;
                }
            }
        }
    }
    sub.attachCount = file.GetInt(section, "NumAttach", 0);
    return sub;
}

AnimRecord AnimObjDesc::ReadAnim(const IniFile& file, GameWorld& world, std::int32_t number, std::int32_t& type) const
{
    const std::string section = std::to_string(number);
    AnimRecord anim;
    anim.subModel = file.GetInt(section, "Room", 0);
    anim.firstFrame = file.GetInt(section, "FirstFrame", 0);
    const std::int32_t lastFrame = file.GetInt(section, "LastFrame", 0);
    // Both ends count, so frames 10 to 14 make 5. The 64-bit sum keeps extreme frame numbers from
    // overflowing, and a last frame before the first gives a count of 0 or less, which skips the
    // box below.
    anim.frameCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{lastFrame} - anim.firstFrame + 1,
                                                                         std::numeric_limits<std::int32_t>::min(),
                                                                         std::numeric_limits<std::int32_t>::max()));
    anim.timeScale = file.GetFloat(section, "TimeScale", 1.0f);
    anim.loop = file.GetBool(section, "Loop", true);
    const std::string typeText = file.GetString(section, "Type", "~");
    type = typeText == "~" ? 0 : AnimTypeFromName(typeText);

    const SubModel* sub = SubModelOf(anim);
    if (sub && sub->boneAnim) {
        const std::vector<std::int32_t>& keys = sub->boneAnim->KeyTimes();
        const auto frames = static_cast<std::int32_t>(keys.size());
        // Both ends index the key times: a frame at or past the last one would read beyond them.
        for (const std::int32_t frame : {lastFrame, anim.firstFrame}) {
            if (frame < 0 || frame >= frames)
                throw KivError(FormatText("Anim %d uses frame %d. Only %d frames in file.", number, frame, frames));
        }
        const auto key = [&](std::int32_t frame) { return std::int64_t{keys[static_cast<std::size_t>(frame)]}; };
        // The first gap is counted once more so that the last frame gets time on screen too. With
        // keys 0, 100, 200 and 300, frames 0 to 3 and a time scale of 1, the length is 300 + 100 =
        // 400 ms. A single frame has length 0 and so holds its pose.
        const std::int64_t firstSpan =
            anim.firstFrame < lastFrame ? key(anim.firstFrame + 1) - key(anim.firstFrame) : 0;
        anim.lengthMs = static_cast<float>(key(lastFrame) - key(anim.firstFrame) + firstSpan) * anim.timeScale;
    }

    // The box over the frames the animation shows; a model without a skinned mesh shows one pose.
    if (sub && sub->model && sub->model->objects && anim.frameCount > 0) {
        auto* list = dynamic_cast<DrawableList*>(sub->model->objects.get());
        const std::int32_t poses = sub->boneAnim ? anim.frameCount : 1;
        for (std::int32_t i = 0; i < poses; ++i) {
            // Samples are evenly spaced from the first key: at time scale 1, a first key of 0, 400
            // ms and 4 frames give 0, 100, 200 and 300.
            const float keyTime = sub->boneAnim
                ? static_cast<float>(sub->boneAnim->KeyTimes()[static_cast<std::size_t>(anim.firstFrame)]) +
                    std::trunc(static_cast<float>(i) * anim.lengthMs / static_cast<float>(anim.frameCount))
                : 0.0f;
            // Objects that are not a drawable list cannot be searched for a skinned mesh, so their
            // own box is taken whole.
            if (!list) {
                anim.box.Extend(sub->model->objects->GetBBox());
                continue;
            }
            for (const auto& member : list->Members()) {
                auto* skinned = dynamic_cast<BoneAnim*>(member.get());
                anim.box.Extend(skinned ? skinned->BoxAt(keyTime) : member->GetBBox());
            }
        }
    }

    const std::string soundName = file.GetString(section, "Sound", "");
    // The other sound keys are read just when a sound is named. With none of them given, the flags
    // come to DirectionalFlag alone.
    if (!soundName.empty()) {
        anim.sound = world.GetSound(soundName);
        anim.soundLoop = file.GetBool(section, "SoundLoop", false);
        anim.noRetrigger = file.GetBool(section, "SoundNoRetrigger", false);
        anim.directional = file.GetBool(section, "SoundDirectional", true);
        anim.soundRange = file.GetFloat(section, "SoundRange", 0.0f);
        anim.soundFlags = (anim.soundLoop ? AnimRecord::LoopFlag : 0) |
            (anim.noRetrigger ? AnimRecord::NoRetriggerFlag : 0) | (anim.directional ? AnimRecord::DirectionalFlag : 0);
    }
    return anim;
}

// ---- animations and key times ----

const AnimRecord* AnimObjDesc::FindAnim(std::int32_t type) const
{
    const auto found = animIndex.find(type);
    return found == animIndex.end() ? nullptr : found->second;
}

std::int32_t AnimObjDesc::GetAnimLength(std::int32_t type) const
{
    // An unknown type and an animation without length both give 0, so the result cannot tell them
    // apart.
    const AnimRecord* anim = FindAnim(type);
    return anim ? SaturatingMs(anim->lengthMs) : 0;
}

const SubModel* AnimObjDesc::SubModelOf(const AnimRecord& anim) const
{
    // Numbers count from 1; 0, the default for a missing Room key, means no sub-model.
    if (anim.subModel < 1 || anim.subModel > GetSubModelCount())
        return nullptr;
    return &subModels[static_cast<std::size_t>(anim.subModel - 1)];
}

const SubModel* AnimObjDesc::PosedSubModel(std::int32_t type, const AnimRecord*& anim) const
{
    // The record is handed out even when the result is null. A result that is not null promises
    // both a record and a model, which the callers use without testing again.
    anim = FindAnim(type);
    const SubModel* sub = anim ? SubModelOf(*anim) : nullptr;
    return sub && sub->model ? sub : nullptr;
}

float AnimObjDesc::BaseKey(const AnimRecord& anim, const SubModel& sub)
{
    // Without a skinned mesh nothing reads the key time; its clock starts at 0.
    const float first =
        sub.boneAnim ? static_cast<float>(sub.boneAnim->KeyTimes()[static_cast<std::size_t>(anim.firstFrame)]) : 0.0f;
    // The 1 added here is part of the sum in both key time methods, which take 2 off again for an
    // animation that has a length; change them together.
    return first + 1.0f;
}

// timeMs goes in as the current time and comes out as the key time; on a null result it is left
// alone.
const SubModel* AnimObjDesc::KeyTimeAt(std::int32_t type, std::int32_t& timeMs, std::int32_t startMs) const
{
    const AnimRecord* anim = nullptr;
    const SubModel* sub = PosedSubModel(type, anim);
    if (!sub)
        return nullptr;
    double key = BaseKey(*anim, *sub);
    // An animation shorter than a millisecond has nothing to wrap by: it holds its first pose.
    if (const std::int64_t wrap = WrapLength(anim->lengthMs); wrap > 0) {
        // Widened before subtracting, as the difference of two int32 times may not fit in one.
        const std::int64_t elapsed = std::int64_t{timeMs} - startMs;
        // A looping animation wraps, and one past its end without looping stays near its last
        // moment. With first key 1000, length 400, scale 1 and 450 ms elapsed, looping gives 1001
        // + 50 - 2 = 1049, not looping 1001 + 398 = 1399.
        const std::int64_t u = elapsed <= anim->lengthMs || anim->loop ? elapsed % wrap - 2 : wrap - 2;
        key += static_cast<double>(u) / anim->timeScale;
    }
    timeMs = SaturatingMs(std::trunc(key + 0.5));
    return sub;
}

const SubModel* AnimObjDesc::CollisionKeyTimeAt(std::int32_t type, std::int32_t elapsedMs, float& keyTime) const
{
    const AnimRecord* anim = nullptr;
    const SubModel* sub = PosedSubModel(type, anim);
    if (!sub)
        return nullptr;
    // Set before the length test, so an animation without length still gives its first pose.
    // keyTime is not written when the result is null.
    keyTime = BaseKey(*anim, *sub);
    // With first key 1000, length 400, scale 1 and 450 ms elapsed this gives 1001 + 50 - 2 = 1049.
    if (const std::int64_t wrap = WrapLength(anim->lengthMs); wrap > 0)
        keyTime += static_cast<float>(elapsedMs % wrap) / anim->timeScale - 2.0f;
    return sub;
}

// ---- drawing, lighting, boxes ----

bool AnimObjDesc::DrawAnim(Renderer& renderer, const Matrix34& placement, std::int32_t, std::int32_t type,
                           std::int32_t startMs, ColorBufferSet* colours) const
{
    std::int32_t keyTime = renderer.frameTime.load();
    const SubModel* sub = KeyTimeAt(type, keyTime, startMs);
    if (!sub)
        return false;
    // DrawAt is given no time, so the key time can reach the model just through the renderer. The
    // scope needs its name: an unnamed temporary would put the old time back before the draw.
    const FrameTimeScope scope(renderer, keyTime);
    sub->model->DrawAt(renderer, placement, colours);
    return true;
}

bool AnimObjDesc::DrawsOpaque(std::int32_t type) const
{
    const AnimRecord* anim = nullptr;
    const SubModel* sub = PosedSubModel(type, anim);
    // The flag was worked out once in ReadSubModel; a type without a model counts as not opaque.
    return sub && sub->opaque;
}

bool AnimObjDesc::OutOfView(const Renderer& renderer, const Matrix34& placement, std::int32_t type) const
{
    const AnimRecord* anim = nullptr;
    const SubModel* sub = PosedSubModel(type, anim);
    // False here means not known to be out of view, so a missing model does not count as hidden.
    if (!sub)
        return false;
    const BBox& box = sub->model->GetBBox();
    // An empty or full box has no corners worth projecting and is reported as in view. The box is
    // the whole model's, not the animation's own.
    return !box.empty && !box.full &&
        BoxCorners(box, renderer.GetMatrix().Multiply(Matrix44(placement))).OutsideProjectedVolume();
}

bool AnimObjDesc::LightAnim(std::int32_t nowMs, const Matrix34& placement, const ::Light& lights,
                            ColorBufferSet* colours, std::int32_t type, std::int32_t startMs) const
{
    // A copy, because KeyTimeAt overwrites the time it is given.
    std::int32_t keyTime = nowMs;
    const SubModel* sub = KeyTimeAt(type, keyTime, startMs);
    auto* list = sub ? dynamic_cast<DrawableList*>(sub->model->objects.get()) : nullptr;
    // Lighting works through a drawable list; a model whose objects are of another kind reports
    // false and stays unlit.
    if (!list)
        return false;
    list->LightObjects(keyTime, lights, colours, placement);
    return true;
}

BBox AnimObjDesc::GetModelBox() const
{
    if (subModels.empty())
        throw KivError("No Rooms in AnimObjDesc.");
    // The first room stands for the whole object; if it has no model, the result is a default box.
    const RoomTemplate* model = subModels.front().model;
    return model ? model->GetBBox() : BBox();
}

BBox AnimObjDesc::GetAnimBox(std::int32_t type) const
{
    if (subModels.empty())
        throw KivError("No Rooms in AnimObjDesc.");
    const AnimRecord* anim = FindAnim(type);
    // An unknown type falls back to the model's box, but an object without rooms has already
    // thrown above.
    return anim ? anim->box : GetModelBox();
}

// ---- collision ----

namespace {

// What a collision query asks: the skinned mesh at the key time, else the model's objects.
struct CollisionTarget {
    // Stays null when there is nothing to hit, and a model may itself have no objects, so each
    // user tests it before the call.
    Drawable* drawable = nullptr;
    float time = 0.0f;
};

// The skinned mesh at the collision key time, else the model's objects; nothing without a model.
CollisionTarget TargetOf(const AnimObjDesc& desc, std::int32_t type, std::int32_t elapsedMs)
{
    float keyTime = 0.0f;
    const SubModel* sub = desc.CollisionKeyTimeAt(type, elapsedMs, keyTime);
    if (!sub)
        return {};
    // The skinned mesh answers alone: the other drawables of its list are not asked.
    if (sub->boneAnim)
        return {sub->boneAnim, keyTime};
    return {sub->model->objects.get(), 0.0f};
}

} // namespace

// Without a target this returns false and leaves the result untouched; otherwise the drawable does
// the sweep under the given placement.
bool AnimObjDesc::AnimCollideTransformed(std::int32_t elapsedMs, std::int32_t type, const BBox& box,
                                         const Vertex3& displacement, float floorCos, const Matrix34& placement,
                                         SweepResult& result) const
{
    const CollisionTarget target = TargetOf(*this, type, elapsedMs);
    return target.drawable &&
        target.drawable->CollideTransformed(target.time, box, displacement, floorCos, placement, result);
}

bool AnimObjDesc::AnimSegmentHitTransformed(std::int32_t elapsedMs, std::int32_t type, const Vertex3& start,
                                            const Vertex3& end, const Matrix34& placement, SegmentHit* hit) const
{
    const CollisionTarget target = TargetOf(*this, type, elapsedMs);
    return target.drawable && target.drawable->SegmentHitTransformed(target.time, start, end, placement, hit);
}

// Does not use TargetOf: the model's objects are asked as a whole and receive the elapsed time
// itself, not a key time, even when there is a skinned mesh.
bool AnimObjDesc::AnimCollide(std::int32_t elapsedMs, std::int32_t type, const BBox& box, const Vertex3& displacement,
                              float floorCos, SweepResult& result) const
{
    const AnimRecord* anim = nullptr;
    const SubModel* sub = PosedSubModel(type, anim);
    return sub && sub->model->objects &&
        sub->model->objects->Collide(static_cast<float>(elapsedMs), box, displacement, floorCos, result);
}

bool AnimObjDesc::AnimSegmentNearestHit(std::int32_t elapsedMs, std::int32_t type, const Vertex3& start,
                                        const Vertex3& end, SegmentHit* hit) const
{
    // Same target as AnimSegmentHitTransformed, but with no placement, so the drawable gets the
    // segment's ends just as the caller gave them.
    const CollisionTarget target = TargetOf(*this, type, elapsedMs);
    return target.drawable && target.drawable->SegmentNearestHit(target.time, start, end, hit);
}

bool AnimObjDesc::AnimCollectContacts(std::int32_t elapsedMs, std::int32_t type, const ContactProbe& probe,
                                      ContactList& contacts) const
{
    // A type without a target leaves the contact list as it was.
    const CollisionTarget target = TargetOf(*this, type, elapsedMs);
    return target.drawable && target.drawable->CollectContacts(target.time, probe, contacts);
}

bool AnimObjDesc::AnimCollectContactsTransformed(std::int32_t elapsedMs, std::int32_t type, const ContactProbe& probe,
                                                 ContactList& contacts, const Matrix34& placement) const
{
    const CollisionTarget target = TargetOf(*this, type, elapsedMs);
    // The probe and the placement go on separately; nothing is transformed here.
    return target.drawable && target.drawable->CollectContactsTransformed(target.time, probe, contacts, placement);
}
