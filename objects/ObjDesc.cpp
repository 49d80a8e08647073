/*
 * Reads the settings shared by the kinds of world object out of an object file, and gives derived
 * descriptions helpers for sounds, durations, counts and models. The constructor fills the fields
 * once; of the methods here only SetDisabled changes them afterwards, for every object sharing the
 * description.
 */
#include "objects/ObjDesc.h"

#include "core/AppContext.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "objects/GameWorld.h"
#include "objects/Mover.h"
#include "world/RoomTemplate.h"
#include "world/TemplateUploadEvent.h"
#include "world/WorldContext.h"

ObjDesc::ObjDesc(const IniFile& file, std::string name, float defaultStepHeight) : name(std::move(name))
{
    mass = file.GetFloat("Physics", "Mass", Immovable);
    stepHeight = file.GetFloat("Physics", "StepHeight", defaultStepHeight);
    if (file.GetBool("Info", "Disable", false))
        flags |= Disabled;
    targetId = file.GetInt("Info", "TargetID", 0);
    // Only the low eight bits are kept: 300 becomes 44 and -1 becomes 255.
    priority = static_cast<std::uint8_t>(file.GetInt("Info", "ObjPriority", 0) & 0xFF);
    localLight = file.GetBool("Info", "LocalLight", true);
}

ObjDesc::~ObjDesc() = default;

void ObjDesc::Draw(Renderer&, std::int32_t, const Matrix34&, const Light*) const
{
}

Matrix34 ObjDesc::GetMountMatrix(const Mover& mover) const
{
    // The transform as stored for the mover's start time, without the motion since then.
    return mover.transform;
}

void ObjDesc::SetDisabled(bool disabled)
{
    if (disabled)
        flags |= Disabled;
    else
        flags &= ~Disabled;
}

Sound* ObjDesc::LookupSound(const IniFile& file, WorldContext& world, std::string_view key,
                            std::string_view defaultName, std::int32_t slots)
{
    const std::string soundName = file.GetString("Sounds", key, defaultName);
    return soundName.empty() ? nullptr : world.GetSound(soundName, slots);
}

std::int32_t ObjDesc::ReadSecondsAsMs(const IniFile& file, std::string_view section, std::string_view key,
                                      float defaultSeconds)
{
    float seconds = defaultSeconds;
    if (const std::optional<std::string> text = file.FindString(section, key)) {
        std::size_t pos = 0;
        // The default serves only a missing key; text that is there but does not scan gives 0.
        if (!IniFile::ScanFloat(*text, pos, seconds))
            return 0;
    }
    // Multiplied as double, so 3,000,000 s makes 3e9 ms and is then held at 2147483647 instead of
    // overflowing.
    return SaturatingMs(static_cast<double>(seconds) * 1000.0);
}

std::int32_t ObjDesc::ReadCount(const IniFile& file, std::string_view section, std::string_view key,
                                std::int32_t defaultValue)
{
    const std::int32_t count = file.GetInt(section, key, defaultValue);
    // 0 and 1024 pass, -1 and 1025 throw. The key is printed with its length because a string_view
    // need not end in a null.
    if (count < 0 || count > MaxCount)
        throw KivError(
            FormatText("%.*s %d is outside 0..%d", static_cast<int>(key.size()), key.data(), count, MaxCount));
    return count;
}

float ObjDesc::StepHeightPreference(WorldContext& world)
{
    return static_cast<float>(world.App().Prefs().physics.stepHeight);
}

RoomTemplate* ObjDesc::LoadModel(GameWorld& world, const std::string& roomName)
{
    RoomTemplate* model = world.LoadRoomTemplate(roomName);
    // Off the render thread (a level's loader) the upload the cache queued lights the model there;
    // lighting it here too would race with that upload.
    Renderer* renderer = world.App().GetRenderer();
    // Runs on every such call, also for a model that was already in the cache.
    if (renderer && OnRenderThread(world.App()))
        model->Light(*renderer, nullptr);
    return model;
}
