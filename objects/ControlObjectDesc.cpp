/*
 * Builds a vehicle's parts from numbered sections of its object file and joins them into a graph
 * without cycles. The constructor first has the models read, then fills one ControllerRecord per
 * section, and last calls Link, which needs both the models' anchors and the complete list of
 * parts. Link works on the list it is handed, so each vehicle can have its own copy joined by the
 * same rules.
 */
#include "objects/ControlObjectDesc.h"

#include "core/FloatToInteger.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "world/KivAnchor.h"
#include "world/RoomTemplate.h"

#include <algorithm>
#include <cctype>
#include <optional>

namespace {

// Pi / 180, so a setting of 90 becomes about 1.5708 radians.
constexpr float RadiansPerDegree = 3.1415927f * 0.0055555557f;

// Whether `from` reaches `to` through the links made so far.
bool Reaches(const std::vector<ControllerRecord>& parts, std::int32_t from, std::int32_t to)
{
    // An explicit stack replaces recursion, and the seen marks keep a part shared by several
    // parents from being expanded twice. A part counts as reaching itself, which is how Link turns
    // down a part that names itself as its child.
    std::vector<std::int32_t> pending{from};
    std::vector<bool> seen(parts.size(), false);
    while (!pending.empty()) {
        const std::int32_t at = pending.back();
        pending.pop_back();
        if (at == to)
            return true;
        if (seen[static_cast<std::size_t>(at)])
            continue;
        seen[static_cast<std::size_t>(at)] = true;
        for (const std::int32_t child : parts[static_cast<std::size_t>(at)].children) {
            if (child >= 0)
                pending.push_back(child);
        }
    }
    return false;
}

// One number of an "AnchorN" line (an anchor id or a part number), written as a float. The
// object-file loader puts the file's name before the message.
std::int32_t AnchorNumber(float value, const std::string& section, const std::string& key)
{
    // The number is checked before use because it comes straight from the file; one that
    // CheckedInteger cannot convert stops the load with the section and key in the message.
    const std::optional<std::int32_t> number = CheckedInteger<std::int32_t>(value);
    if (!number)
        throw KivError(FormatText("[%s] %s: %g is no anchor or part number", section.c_str(), key.c_str(),
                                  static_cast<double>(value)));
    return *number;
}

} // namespace

ControlObjectDesc::ControlObjectDesc(const IniFile& file, std::string name, GameWorld& world)
    : AnimObjDesc(file, std::move(name), world)
{
    // The models must be in place before the sections are read: the Room check below counts the
    // sub-models, and Link looks for anchors in them.
    if (AsciiUpper(file.GetString("Info", "Type", "").substr(0, 255)) == "CONTROLOBJ")
        ReadModelsAndAnims(file, world);

    const std::int32_t count = ReadCount(file, "Stats", "NumAnims", 0);
    controllers.resize(static_cast<std::size_t>(count));
    for (std::int32_t n = 1; n <= count; ++n) {
        const std::string section = FormatText("%d", n);
        ControllerRecord& part = controllers[static_cast<std::size_t>(n - 1)];
        // The same Controller key is read as text for the input's name and again below as a
        // number.
        if (const std::string input = file.GetString(section, "Controller", ""); !input.empty())
            part.input = world.FindValue(input);
        part.axisRule = file.GetInt(section, "CAxis", ControllerRecord::ValueX);
        part.controllerNumber = file.GetInt(section, "Controller", 0);
        part.rateScale = file.GetFloat(section, "Scale", 1.0f);
        const Vertex3 settings = file.GetVector(section, "CSettings", Vertex3{});
        // CSettings holds start, minimum and maximum in degrees. Without the key all three are 0,
        // so an input cannot move the part away from 0. The start is not clamped here;
        // UpdateControls does that on its first step, and only for a part with an input.
        part.value = settings.x * RadiansPerDegree;
        part.minimum = settings.y * RadiansPerDegree;
        part.maximum = settings.z * RadiansPerDegree;
        const std::int32_t room = file.GetInt(section, "Room", 0);
        // A Room outside 1..GetSubModelCount() becomes 0, for which ModelOf gives null: the part
        // is then neither linked nor drawn.
        part.subModel = room >= 1 && room <= GetSubModelCount() ? room : 0;
        part.linkCount = ReadCount(file, section, "AnchorCount", 0);
        // The three lists grow together, one entry per link, and Link reads them by the same
        // index.
        for (std::int32_t i = 1; i <= part.linkCount; ++i) {
            const std::string key = FormatText("Anchor%d", i);
            const Vertex3 anchor = file.GetVector(section, key, Vertex3{});
            part.ownAnchorIds.push_back(AnchorNumber(anchor.x, section, key));
            part.childNumbers.push_back(AnchorNumber(anchor.y, section, key));
            part.childAnchorIds.push_back(AnchorNumber(anchor.z, section, key));
        }
    }
    Link(controllers);

    hornSound = world.GetSound("wav\\HornLong.wav");
    engineStartSound = world.GetSound("wav\\EngineStart.wav");
    engineLoopSound = world.GetSound("wav\\engine_loop.wav");
    engineStopSound = world.GetSound("wav\\engineStop.wav");
    hornInput = world.FindValue("vHorn");
    hornResetInput = world.FindValue("vHornReset");
    engineStartInput = world.FindValue("vEngineStart");
    engineStopInput = world.FindValue("vEngineStop");
}

RoomTemplate* ControlObjectDesc::ModelOf(const ControllerRecord& part) const
{
    return part.subModel >= 1 ? subModels[static_cast<std::size_t>(part.subModel - 1)].model : nullptr;
}

void ControlObjectDesc::Link(std::vector<ControllerRecord>& parts) const
{
    const auto count = static_cast<std::int32_t>(parts.size());
    // The lists are reset for all parts before any link is made, so that Reaches sees only links
    // of this run.
    for (auto& part : parts)
        part.children.assign(static_cast<std::size_t>(part.linkCount), -1);
    for (std::int32_t p = 0; p < count; ++p) {
        ControllerRecord& part = parts[static_cast<std::size_t>(p)];
        for (std::size_t i = 0; i < part.children.size(); ++i) {
            const std::int32_t number = part.childNumbers[i];
            if (part.ownAnchorIds[i] == 0 || number < 1 || number > count)
                continue;
            const std::int32_t child = number - 1;
            // Links are taken in file order and the earlier one wins: once part 1 holds part 2, a
            // link from part 2 back to part 1 is refused, because part 1 already reaches part 2.
            if (Reaches(parts, child, p))
                continue;
            ControllerRecord& linked = parts[static_cast<std::size_t>(child)];
            const RoomTemplate* own = ModelOf(part);
            const RoomTemplate* theirs = ModelOf(linked);
            const KivAnchor* ownAnchor = own ? own->FindAnchor(part.ownAnchorIds[i]) : nullptr;
            const KivAnchor* childAnchor = theirs ? theirs->FindAnchor(part.childAnchorIds[i]) : nullptr;
            if (!ownAnchor || !childAnchor)
                continue;
            linked.linkMatrix = ownAnchor->frame.Multiply(childAnchor->frame.InverseRigid());
            // The child index is stored only after every check has passed; a refused link keeps
            // its -1 and its place, so the index still matches the anchor lists.
            part.children[i] = child;
        }
    }
}
