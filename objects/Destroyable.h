#pragma once
// An object that breaks: a crate, a console, a barrel. It shows the damage animation its remaining
// hit points give, plays its hit sound, and at its last blow bursts into its death impact, tells
// the AI library it was killed, runs its level action and leaves the world once its last animation
// has played (a corpse stays). Level actions destroy, repair, enable and disable it. Pickups and
// proximity triggers are destroyables too.
//
// Game thread only, like every active object; MakeObjInfo may run on the AI thread.
#include "objects/ActiveObject.h"

#include <cstdint>

class DestroyableDesc;
struct AnimRecord;
class Sound;

class Destroyable : public ActiveObject {
public:
    // The ActionDebug lines' colour and time.
    static constexpr std::int32_t DebugMessageMs = 10000;
    // A state sound asked for this recently is not stopped.
    static constexpr std::int32_t StateSoundHoldMs = 500;

    // Placed by the start mover, whole, its animation counting from the spawn time. A targetId of
    // 0 keeps the description's.
    Destroyable(DestroyableDesc& description, const Mover& start, GameWorld& world, std::int32_t spawnTimeMs,
                std::int32_t targetId = 0);

    DestroyableDesc* Desc() const;
    GameWorld* World() const { return world_; }

    // The animation its state shows: 1 whole, rising with the damage, NumAnims destroyed; with a
    // corpse, NumAnims - 1 while the dying animation plays. Never below 1.
    virtual std::int32_t GetAnimType(std::int32_t timeMs) const;
    // For the player's troop only: the current animation's sound, started unless it already plays.
    virtual bool PlayStateSound(GameWorld& world, const WorldObject* object, std::int32_t timeMs);
    // Stops the state sound once 500 ms have passed since it was last asked for.
    virtual bool StopStateSound(GameWorld& world, std::int32_t timeMs);

    // ---- GameObject ----
    std::int32_t TypeId() const override;
    // 0 runs the action, 1 destroys, 2 repairs, 3 enables, 4 disables; the ActionDebug preference
    // shows what 1..4 did. 1 and 2 answer whether the object still stood; the rest false (0: true
    // when an action ran).
    bool OnEvent(AppContext& app, std::int32_t time, std::int32_t code, std::int32_t value) override;

    // ---- WorldObject and ActiveObject ----
    // The centre of its box at the time.
    Vertex3 GetPosition(std::int32_t timeMs) const override;
    // The description's Range: the player's reach for the state sound.
    float Range() const override;
    // The proximity pass's player in reach and out of it: the state sound starts and stops.
    bool ProximityTrigger(WorldContext& world, WorldObject* other, std::int32_t timeMs) override;
    bool ProximityRelease(WorldContext& world, std::int32_t timeMs) override;
    void Draw(Renderer& renderer, const ::Light* lights) override;
    void TakeDamage(GameWorld& world, float amount, ActiveObject* source, std::int32_t timeMs,
                    std::int32_t sourceId) override;
    // The first model whose lighting is stale, by the room's lights.
    void Relight(GameWorld& world, std::int32_t timeMs) override;
    // The animated model, posed at the time.
    std::optional<SegmentContact> SegmentHitBox(std::int32_t timeMs, const Vertex3& start, const Vertex3& end) override;
    // The current animation's box, placed; empty without models.
    BBox GetBoxAt(std::int32_t timeMs) const override;
    ObjInfoPtr MakeObjInfo(std::int32_t timeMs) const override;
    // Mode 1: the cylinder of its width and height; mode 2: the posed model, a point-sized mover
    // by its segment, others by their contacts (at most two).
    bool CollideWith(std::int32_t timeMs, const ActiveObject& moving, const ContactProbe& sweep,
                     ContactList& contacts) override;
    // None: the posed model may reach beyond the cylinder, so every sweep asks it (there are few).
    std::optional<BBox> ContactBounds(std::int32_t) const override { return std::nullopt; }

    // Remaining hit points.
    float hits;
    // When the current animation counts from: the spawn, then the destruction.
    std::int32_t animationStart;
    // The animation sound now playing; not owned.
    Sound* currentSound = nullptr;
    std::int32_t lastSoundTime = 0;

protected:
    // The level action of the description, with the object of that id as the one concerned.
    bool RunAction(GameWorld& world, std::int32_t timeMs, std::int32_t concernedId);
    // The animation's sound becomes the current one and plays on the object.
    void StartAnimSound(GameWorld& world, const AnimRecord& anim, std::int32_t timeMs);

private:
    // Relights sub-model (1-based) when the object has moved or turned enough since the last time.
    bool RelightIfStale(std::int32_t subModel, const ::Light& lights, std::int32_t timeMs);
    void ShowDebug(const char* text);

    GameWorld* world_;
    Vertex3 lastLitPosition_;
    float lastLitHeading_ = 1e8f;
};

static_assert(FitsActiveObjectPool<Destroyable>);
