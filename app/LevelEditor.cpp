/*
 * Carries out one editing command on the world while the world lock is held. Run takes Alt and
 * Shift from the state captured with the key, casts an aim ray from the player's eye when a
 * command needs a doorway, and changes the links and doors it finds in memory. Only
 * CompletePortalChange writes to the level description. The selected room and portal, the palette
 * and the camera counter persist between calls, so stepping commands prepare what later ones use.
 * Messages are queued as text and shown once the lock is released.
 */
#include "app/LevelEditor.h"

#include "app/CommandHost.h"
#include "core/Color4.h"
#include "core/Path.h"
#include "core/Preferences.h"
#include "core/ProfileWriter.h"
#include "core/TextFormat.h"
#include "objects/ActiveObject.h"
#include "world/KivAnchor.h"
#include "world/Level.h"
#include "world/PortalLink.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"
#include "world/WorldDoor.h"
#include "world/WorldLock.h"

#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace {

using Command = CommandEvent::Command;

// A colour of its own (alpha 0 or more): a negative alpha would let the HUD draw the line in its
// text's white.
constexpr Color4 Yellow{1.0f, 1.0f, 0.0f, 1.0f};

// What the aim ray hit: the player's room and the link of the first portal crossed. A portal
// without a link, or outside any level, counts as no hit.
struct Aim {
    Level* level = nullptr;
    Room* room = nullptr;
    std::int32_t portalId = 0;
    PortalLink* link = nullptr;
};

// Casts from the player's eye (mover position plus stance offset) along the negative Y axis of its
// transform, over the given range. Without a level or room it returns early with a null link and
// portal id 0, so callers can test the link alone. A nonzero portal id with a null link means a
// portal was hit that has no link yet.
Aim AimFrom(GameWorld& world, const ActiveObject& player, std::int32_t timeMs, double range)
{
    Aim aim;
    aim.level = world.CurrentLevel();
    aim.room = world.GetRoom(player.RoomIndex());
    if (!aim.level || !aim.room)
        return aim;
    const Vertex3 eye = player.mover.PositionAt(timeMs) + player.GetStanceOffset();
    const Vertex3 axis = player.mover.TransformAt(timeMs).GetYAxis();
    const float length = static_cast<float>(range);
    const Vertex3 end{eye.x - axis.x * length, eye.y - axis.y * length, eye.z - axis.z * length};
    aim.portalId = aim.room->PortalOnSegment(eye, end);
    aim.link = aim.room->GetPortal(aim.portalId);
    return aim;
}

// The old door must forget this side before the pointer is overwritten, or it would still list a
// link that no longer carries it. A null door just clears the link.
void SetDoor(PortalLink& link, WorldDoor* door)
{
    if (link.door)
        link.door->ForgetSide(&link);
    link.door = door;
    if (door)
        door->AddSide(&link);
}

// The link's partner when it is where the link says; a partner that went is skipped.
PortalLink* PartnerOf(Level& level, const PortalLink& link)
{
    Room* target = level.GetRoom(link.targetRoom);
    return target ? target->GetPortal(link.targetPortal) : nullptr;
}

std::string DoorName(const PortalLink& link)
{
    return link.door ? link.door->DescriptionName() : std::string();
}

} // namespace

// Returns the name as the directory spells it, so that on a case-sensitive file system the
// existing file is the one written: a wanted "LEVEL.INI" finds "level.ini" and gives back the
// latter.
std::string LevelEditor::DescriptionTarget(const Level& level)
{
    // A level read from a room file has no statistics file and no description to write.
    if (level.statsName.empty() || level.fileName.empty())
        return {};
    const std::string wanted = Path::GetFileName(level.fileName);
    std::error_code error;
    // With the error code, a directory that cannot be opened yields no entries instead of
    // throwing, and the result is empty.
    for (const auto& entry : std::filesystem::directory_iterator(".", error)) {
        const std::string name = entry.path().filename().string();
        if (SameNameIgnoringCase(name, wanted) && entry.is_regular_file(error))
            return name;
    }
    return {};
}

void LevelEditor::Run(CommandHost& host, Command command, const CommandSeen& seen)
{
    GameWorld& world = host.CommandWorld();
    Preferences& prefs = host.PlayPrefs();
    const bool alt = seen.held[AltKey];
    const bool shift = seen.held[ShiftKey];
    std::vector<std::string> messages;
    {
        const std::scoped_lock hold(world.GetWorldLock());
        ActiveObject* player = world.PlayerObject();
        // Cast only when a case asks for it. Without a player the aim is empty, so a case's test
        // of the link covers a missing player too.
        const auto aim = [&] { return player ? AimFrom(world, *player, seen.gameTime, prefs.edit.editRange) : Aim{}; };
        // The palette's door in the aimed portal and its partner.
        const auto hang = [&](const Aim& at) {
            // When no door can be made, this returns before anything changes and the doorway keeps
            // the door it had.
            std::unique_ptr<WorldDoor> made = world.MakeDoor(palette.doorName);
            if (!made)
                return;
            // The level takes ownership first; the reference then goes to both links, so the two
            // sides share one door object.
            WorldDoor& door = at.level->AddDoor(std::move(made));
            if (door.targetId != 0)
                at.level->AddTarget(&door);
            SetDoor(*at.link, &door);
            if (PortalLink* partner = PartnerOf(*at.level, *at.link))
                SetDoor(*partner, &door);
            at.link->flip = false;
        };
        const auto connects = [&](const Room& room, std::int32_t roomIndex) {
            messages.push_back(FormatText("Connects to portal %d in Room - ID: %d Name: %s", selectedPortal, roomIndex,
                                          room.name.c_str()));
        };

        switch (command) {
        case Command::FlipDoor: {
            if (!alt)
                break;
            const Aim at = aim();
            if (!at.link)
                break;
            at.link->flip = !at.link->flip;
            // The partner gets the opposite of the new value, not a toggle of its own, so the pair
            // ends up opposed even if it was not before: false and false become true and false.
            if (PortalLink* partner = PartnerOf(*at.level, *at.link))
                partner->flip = !at.link->flip;
            messages.push_back(FormatText("Door %d Flipped", at.link->id));
            break;
        }
        case Command::NextDoorBank:
        case Command::PrevDoorBank:
        case Command::NextDoor:
        case Command::PrevDoor: {
            const bool bank = command == Command::NextDoorBank || command == Command::PrevDoorBank;
            // Alt with the door keys belongs to FlipDoor and DeleteDoor.
            if (!bank && alt)
                break;
            // The palette moves even without Shift or a player; those only decide whether the door
            // is hung and reported. The report below comes even when no doorway was hit.
            if (command == Command::NextDoorBank)
                palette.NextBank();
            else if (command == Command::PrevDoorBank)
                palette.PrevBank();
            else if (command == Command::NextDoor)
                palette.NextDoor();
            else
                palette.PrevDoor();
            if (!player || !shift)
                break;
            if (palette.HasDoor()) {
                if (const Aim at = aim(); at.link)
                    hang(at);
            }
            messages.push_back(bank ? FormatText("Bank %d Name %s Door %d Name: %s", palette.bank,
                                                 palette.bankName.c_str(), palette.door, palette.doorName.c_str())
                                    : FormatText("Door %d Name: %s", palette.door, palette.doorName.c_str()));
            break;
        }
        case Command::DeleteDoor: {
            if (!palette.HasDoor() || !alt || !shift)
                break;
            const Aim at = aim();
            if (!at.link)
                break;
            SetDoor(*at.link, nullptr);
            at.link->flip = false;
            messages.push_back(FormatText("Door %d Name: %s", palette.door, palette.doorName.c_str()));
            break;
        }
        case Command::ChangeNextRoom:
        case Command::ChangePrevRoom: {
            Level* level = world.CurrentLevel();
            const std::int32_t count = level ? level->NumRooms() : 0;
            if (count < 1)
                break;
            const std::int32_t old = selectedRoom;
            // Room numbers run from 1 to count and wrap: with 3 rooms, next from 3 gives 1 and
            // previous from 1 gives 3. From the initial 0, which is no room, next gives 1 and
            // previous gives the last.
            if (command == Command::ChangeNextRoom)
                selectedRoom = selectedRoom + 1 > count ? 1 : selectedRoom + 1;
            else
                selectedRoom = selectedRoom - 1 < 1 ? count : selectedRoom - 1;
            // Without Alt only the selection moves. In a level of one room the selection can wrap
            // onto itself, and then nothing is linked again.
            if (selectedRoom == old || !alt)
                break;
            const Aim at = aim();
            // Tests the portal id instead of the link because the portal may not have one yet;
            // AddLink comes before the linking below for that reason. A nonzero id also implies
            // that the room was found.
            if (at.portalId == 0 || !at.room->AddLink(at.portalId))
                break;
            if (level->LinkPortalToNext(at.room->Index(), at.portalId, selectedRoom, selectedPortal) != 0)
                break;
            connects(*level->GetRoom(selectedRoom), selectedRoom);
            break;
        }
        case Command::ChangeNextPortal:
        case Command::ChangePrevPortal: {
            Level* level = world.CurrentLevel();
            Room* selected = level ? level->GetRoom(selectedRoom) : nullptr;
            if (!selected || !player || alt || !shift)
                break;
            const Aim at = aim();
            // A doorway leading to no room counts as none aimed at.
            Room* target = at.link ? level->GetRoom(at.link->targetRoom) : nullptr;
            // With no target room there are no portals to step through, so the current selection
            // is only reported.
            if (!target) {
                connects(*selected, selectedRoom);
                break;
            }
            const std::int32_t top = target->MaxPortalId() + 1;
            const std::int32_t step = command == Command::ChangeNextPortal ? 1 : -1;
            // Steps through ids 0 to top in a circle until the target room has a portal of that
            // id; coming back to the selected one leaves it unchanged. If the highest id is 4, top
            // is 5, and going up from 4 tries 5, 0, 1 and so on.
            for (std::int32_t id = selectedPortal + step;; id += step) {
                if (id > top)
                    id = 0;
                if (id < 0)
                    id = top;
                if (id == selectedPortal)
                    break;
                if (target->GetPortal(id)) {
                    selectedPortal = id;
                    break;
                }
            }
            if (level->LinkPortalToNext(at.room->Index(), at.link->id, target->Index(), selectedPortal) != 0)
                break;
            connects(*target, target->Index());
            break;
        }
        case Command::CompletePortalChange: {
            if (!alt || !shift)
                break;
            const Aim at = aim();
            if (!at.link)
                break;
            PortalLink& near = *at.link;
            Room* target = at.level->GetRoom(near.targetRoom);
            PortalLink* far = PartnerOf(*at.level, near);
            if (!target || !far)
                break;
            // Ties the far side back to the near one, then gives it the same door and the opposite
            // flip. This has to precede the edits, which read the final state of both links.
            target->LinkPortal(far->id, at.room, at.room->Index(), near.id);
            near.partner = far;
            SetDoor(*far, near.door);
            far->flip = !near.flip;
            const std::string section = FormatText("Room%d", at.room->Index());
            const std::string farSection = FormatText("Room%d", target->Index());
            // Four keys a side, numbered by portal. If portal 2 of room 5 leads to portal 3 of
            // room 7, section Room5 gets Room2=7 and Portal2=3, and section Room7 gets Room3=5 and
            // Portal3=2.
            const std::vector<ProfileEdit> edits{
                {section, FormatText("Room%d", near.id), FormatText("%d", target->Index())},
                {section, FormatText("Portal%d", near.id), FormatText("%d", far->id)},
                {section, FormatText("DoorFlip%d", near.id), near.flip ? "1" : "0"},
                {section, FormatText("Door%d", near.id), DoorName(near)},
                {farSection, FormatText("Room%d", far->id), FormatText("%d", at.room->Index())},
                {farSection, FormatText("Portal%d", far->id), FormatText("%d", near.id)},
                {farSection, FormatText("DoorFlip%d", far->id), far->flip ? "1" : "0"},
                {farSection, FormatText("Door%d", far->id), DoorName(*far)},
            };
            const std::string file = DescriptionTarget(*at.level);
            // The links have already changed in memory, so the outcome of the write only chooses
            // the message. An empty name skips the write.
            if (!file.empty() && WriteProfileStrings(file, edits))
                messages.push_back(
                    FormatText("Wrote Changes for portal %d in room %s", near.id, at.room->name.c_str()));
            else
                messages.push_back("Can't open file for output: " +
                                   (file.empty() ? Path::GetFileName(at.level->fileName) : file));
            break;
        }
        case Command::NextCameraPos: {
            if (prefs.misc.gameMode || !player)
                break;
            Room* room = world.GetRoom(player->RoomIndex());
            if (!room)
                break;
            const std::int32_t start = cameraPos;
            // Starts one past the current position and wraps from 99 to 80. The first id with an
            // anchor in the player's room moves the player there; a full circle back to the start
            // ends the search without a move.
            for (;;) {
                if (++cameraPos >= CameraPosEnd)
                    cameraPos = FirstCameraPos;
                if (cameraPos == start)
                    break;
                if (const KivAnchor* anchor = room->GetTemplate().FindAnchor(cameraPos)) {
                    player->mover.SetTransform(anchor->frame, seen.gameTime);
                    break;
                }
            }
            break;
        }
        default:
            break;
        }
    }
    // The texts are already formatted, so nothing here reads a room or link outside the lock.
    for (const std::string& text : messages)
        world.ShowMessage(text, Yellow, MessageMs);
}
