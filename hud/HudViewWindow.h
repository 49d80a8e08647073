#pragma once
// HUD type "ViewWindow": a 3-D view inside the button's box. The view comes from a "LocationFunc"
// (the player's eyes, a mirror, another troop) or from a scene of the window's own: the "Room"
// file, seen from its camera, with its animations on the window's clock ("TimeScale", "PreDelay",
// "Loop") and an optional "Sound". Then the button's flash border.
//
// The scene's clock: the renderer's frame time, when negative (a loading frame), stops the scene
// and rewinds it; the first frame after that starts it again, and its sound with it. "PreDelay"
// seconds hold it at 0 after each start. With "Loop" false it stops at the end of the shortest
// bone animation of the room. Times are scaled in 64 bits and clamped to 32.
//
// A "Room" file is loaded through the host's room-file cache (which keeps it) when the screen
// loads; a file that cannot be opened fails the load, one that holds no room leaves the window
// with no scene (it draws only its border). The room instance, its lighting and the sound come at
// the first draw.
#include "hud/Button.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class Room;
class RoomTemplate;
class Sound;
class View;

class HudViewWindow final : public Button {
public:
    static constexpr float DefaultFocal = 26.0f;
    static constexpr std::int32_t PlayLoop = 0x10;
    // The voice takes over the reference: the sound plays once.
    static constexpr std::int32_t PlayHandOver = 0x20;

    HudViewWindow(Hud& hud, const std::string& section, const HudBindings& bindings);
    // Gives the sound back and frees the room; the template stays in the cache.
    ~HudViewWindow() override;
    HudViewWindow(const HudViewWindow&) = delete;
    HudViewWindow& operator=(const HudViewWindow&) = delete;

    static std::unique_ptr<HudElement> Create(Hud& hud, const std::string& section, const HudBindings& bindings,
                                              HudCache& cache);

    void Draw(Renderer& renderer, Vertex2 origin) override;

    // The scene time of the last draw, in scaled milliseconds.
    std::int32_t SceneTime() const { return sceneTime_; }
    const RoomTemplate* Template() const { return template_; }
    const Room* SceneRoom() const { return room_.get(); }
    std::int32_t PlayFlags() const { return playFlags_; }

private:
    void Prepare(Renderer& renderer);
    // The scene time for this frame; starts the scene (and its sound) when it is not running.
    std::int32_t SceneTimeAt(std::int32_t now, std::int32_t frameTime);
    // Lowered to the end of the shortest bone animation of the room.
    std::int32_t StopAtEnd(std::int32_t time) const;
    std::int64_t Scaled(std::int32_t ms) const;

    bool loop_ = true;
    Sound* sound_ = nullptr;
    std::int32_t playFlags_ = 0;
    bool soundLoop_ = false;
    std::string soundName_;
    bool soundOnce_ = false;
    // Scaled milliseconds at the start; none while not started.
    std::optional<std::int64_t> start_;
    std::int64_t preDelay_ = 0;
    HudViewFunc viewFunc_ = nullptr;
    float focal_ = DefaultFocal;
    HudValueFunc focalFunc_ = nullptr;
    bool drawWeapon_ = false;
    RoomTemplate* template_ = nullptr;
    std::unique_ptr<Room> room_;
    std::string roomName_;
    bool prepared_ = false;
    float timeScale_ = 1.0f;
    bool clear_ = true;
    bool depthClear_ = true;
    std::int32_t sceneTime_ = 0;
    // The frame time of the last draw.
    std::optional<std::int32_t> shownTime_;
};
