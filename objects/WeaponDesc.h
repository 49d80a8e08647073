#pragma once
// The description of a weapon (object files of Type WEAPON): its first-person model, whose
// animations are named by weapon animation codes, the first-person view, blocking, the priority
// of an automatic pick, the HUD file, its firing modes and the launches (one projectile each) that
// the modes fire.
#include "objects/AnimObjDesc.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One firing mode, section "Mode%d".
struct WeaponMode {
    float ammoUsed = 0.0f;
    // 0 uses none.
    std::int32_t ammoType = 0;
    float range = 6.0f;
    // The mode fires launches firstLaunch .. firstLaunch + launchCount - 1 (1-based).
    std::int32_t firstLaunch = 1;
    std::int32_t launchCount = 1;
    std::string hud;
};

// One projectile a mode fires, section "Launch%d".
struct WeaponLaunch {
    float offsetRight = 0.0f;
    float offsetDown = 0.0f;
    float offsetOut = 0.0f;
    // After the trigger.
    std::int32_t delayMs = 0;
    std::string bullet = "laser.kof";
};

class WeaponDesc : public AnimObjDesc {
public:
    // The animation states of a weapon animation code (the code's bits 8 and up).
    enum State : std::int32_t {
        Lift = 1,
        Drop = 2,
        Ready = 3,
        Fire = 4,
        Reload = 5,
        Switch = 6,
        Lowered = 7,
        Block = 8
    };

    // The animated part with its models and animations, then the view, modes, launches, block
    // sound and priority.
    WeaponDesc(const IniFile& file, std::string name, GameWorld& world);
    ~WeaponDesc() override;

    std::int32_t TypeId() const override { return BlockType::Weapon; }
    // ParseWeaponAnimCode.
    std::int32_t AnimTypeFromName(const std::string& text) const override;

    // State << 8 | mode << 4, and for a switch the target mode. The first letter, in either case,
    // names the state (L lift, D drop, Q ready, F fire, R reload, S switch, W lowered, B block;
    // any other 0); a digit after it the mode; for a switch a digit third the target mode.
    static std::int32_t ParseWeaponAnimCode(std::string_view name);

    float GetFocal() const { return focal; }
    // The first-person view: the renderer's focal length and near and far planes.
    void ApplyView(Renderer& renderer) const;
    // The mode or launch numbered n from 1; null outside 1..count.
    const WeaponMode* GetMode(std::int32_t n) const;
    const WeaponLaunch* GetLaunch(std::int32_t n) const;
    std::int32_t ModeCount() const { return static_cast<std::int32_t>(modes.size()); }
    std::int32_t LaunchCount() const { return static_cast<std::int32_t>(launches.size()); }
    // The largest AmmoType of the modes; 0 when none uses ammunition.
    std::int32_t MaxAmmoType() const;

    Sound* blockSound = nullptr;
    // The world the description was loaded for; the weapon handlers reach it through here.
    GameWorld* gameWorld = nullptr;
    float focal = 200.0f;
    float nearDistance = 1.0f;
    float farDistance = 10.0f;
    float blockMultiplier = 0.1f;
    std::vector<WeaponMode> modes;
    std::vector<WeaponLaunch> launches;
    std::string hud;
    std::int32_t priority = 10;
};
