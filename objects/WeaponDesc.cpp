/*
 * Fills a weapon's description from its ini file and answers lookups on it. The constructor reads
 * the counts of modes and launches first and then one numbered section for each. Modes refer to
 * launches by number, and GetMode and GetLaunch turn such 1-based numbers into entries.
 * ParseWeaponAnimCode packs an animation's name into the integer code by which it is known.
 */
#include "objects/WeaponDesc.h"

#include "core/IniFile.h"
#include "core/TextFormat.h"
#include "objects/GameWorld.h"
#include "render/Renderer.h"

#include <algorithm>
#include <cctype>

WeaponDesc::WeaponDesc(const IniFile& file, std::string name, GameWorld& world)
    : AnimObjDesc(file, std::move(name), world), gameWorld(&world)
{
    ReadModelsAndAnims(file, world);
    blockMultiplier = file.GetFloat("Info", "BlockMultiplier", 0.1f);
    focal = file.GetFloat("Info", "Focal", 200.0f);
    nearDistance = file.GetFloat("Info", "Near", 1.0f);
    farDistance = file.GetFloat("Info", "Far", 10.0f);
    hud = file.GetString("Info", "HUD", "");

    // The count fixes how many sections are read: with NumModes 2, Mode1 and Mode2 fill modes[0]
    // and modes[1], and a missing key takes its default.
    const std::int32_t modeCount = ReadCount(file, "Stats", "NumModes", 0);
    modes.resize(static_cast<std::size_t>(modeCount));
    for (std::int32_t n = 1; n <= modeCount; ++n) {
        const std::string section = FormatText("Mode%d", n);
        WeaponMode& mode = modes[static_cast<std::size_t>(n - 1)];
        mode.ammoUsed = file.GetFloat(section, "AmmoUsed", 0.0f);
        mode.ammoType = file.GetInt(section, "AmmoType", 0);
        mode.range = file.GetFloat(section, "Range", 6.0f);
        mode.firstLaunch = file.GetInt(section, "Launch", 1);
        mode.launchCount = file.GetInt(section, "NumLaunchs", 1);
        mode.hud = file.GetString(section, "HUD", "");
    }

    const std::int32_t launchCount = ReadCount(file, "Stats", "NumLaunchs", 0);
    launches.resize(static_cast<std::size_t>(launchCount));
    for (std::int32_t n = 1; n <= launchCount; ++n) {
        const std::string section = FormatText("Launch%d", n);
        WeaponLaunch& launch = launches[static_cast<std::size_t>(n - 1)];
        launch.offsetRight = file.GetFloat(section, "OffsetRight", 0.0f);
        launch.offsetDown = file.GetFloat(section, "OffsetDown", 0.0f);
        launch.offsetOut = file.GetFloat(section, "OffsetOut", 0.0f);
        launch.delayMs = file.GetInt(section, "Time", 0);
        launch.bullet = file.GetString(section, "Bullet", "laser.kof");
    }

    blockSound = LookupSound(file, world, "Block");
    priority = file.GetInt("Info", "Priority", 10);
}

WeaponDesc::~WeaponDesc() = default;

std::int32_t WeaponDesc::AnimTypeFromName(const std::string& text) const
{
    return ParseWeaponAnimCode(text);
}

// "F2" gives 4 << 8 | 2 << 4 = 1056, and "S12" gives 1536 + 16 + 2 = 1554. An unknown letter
// leaves the state 0 but its digit still counts, so "X1" gives 16.
std::int32_t WeaponDesc::ParseWeaponAnimCode(std::string_view name)
{
    if (name.empty())
        return 0;
    std::int32_t state = 0;
    // The cast matters: toupper is undefined for a negative char.
    switch (std::toupper(static_cast<unsigned char>(name[0]))) {
    case 'L':
        state = Lift;
        break;
    case 'D':
        state = Drop;
        break;
    case 'Q':
        state = Ready;
        break;
    case 'F':
        state = Fire;
        break;
    case 'R':
        state = Reload;
        break;
    case 'S':
        state = Switch;
        break;
    case 'W':
        state = Lowered;
        break;
    case 'B':
        state = Block;
        break;
    default:
        break;
    }
    // Gives -1 past the end of the name or for a character that is no digit. A single digit is at
    // most 9, so the mode never reaches the state's bits.
    const auto digit = [&](std::size_t i) {
        return i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])) ? name[i] - '0' : -1;
    };
    std::int32_t code = state << 8;
    if (digit(1) >= 0)
        code |= digit(1) << 4;
    if (state == Switch && digit(2) >= 0)
        code |= digit(2);
    return code;
}

void WeaponDesc::ApplyView(Renderer& renderer) const
{
    renderer.SetFocal(focal);
    renderer.SetNearFar(nearDistance, farDistance);
}

const WeaponMode* WeaponDesc::GetMode(std::int32_t n) const
{
    // The range is tested before the cast, so 0 or a negative number never becomes a huge index.
    return n >= 1 && n <= ModeCount() ? &modes[static_cast<std::size_t>(n - 1)] : nullptr;
}

const WeaponLaunch* WeaponDesc::GetLaunch(std::int32_t n) const
{
    return n >= 1 && n <= LaunchCount() ? &launches[static_cast<std::size_t>(n - 1)] : nullptr;
}

std::int32_t WeaponDesc::MaxAmmoType() const
{
    // Starting at 0 gives 0 for a weapon without modes and ignores negative types.
    std::int32_t top = 0;
    for (const WeaponMode& mode : modes)
        top = std::max(top, mode.ammoType);
    return top;
}
