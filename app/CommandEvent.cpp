/*
 * Carries out one player or designer command against the state captured with it in seen_: the game
 * time and the keys held. Execute first deals with the commands that need no player troop, passing
 * them to the host, the preferences, the level's objectives or the level editor. The rest change
 * the player's troop under the world lock and do nothing when there is none. Navigation net
 * commands take the net lock instead, since the AI library shares the nets. Commands that report
 * text build it under their lock and show it after letting go.
 */
#include "app/CommandEvent.h"

#include "aibridge/NavNet.h"
#include "aibridge/RoomNetLock.h"
#include "app/CommandHost.h"
#include "app/LevelEditor.h"
#include "core/Color4.h"
#include "core/EventQueue.h"
#include "core/KivError.h"
#include "core/PathResolver.h"
#include "core/Preferences.h"
#include "objects/RallyEvent.h"
#include "objects/Troop.h"
#include "objects/WeaponHandler.h"
#include "world/Level.h"
#include "world/LevelObjectives.h"
#include "world/Room.h"
#include "world/WorldLock.h"

#include <cmath>
#include <iomanip>
#include <locale>
#include <memory>
#include <mutex>
#include <sstream>

namespace {

// Six significant digits, as a stream prints a double.
std::string NumberText(double value)
{
    std::ostringstream text;
    // The classic locale keeps the decimal sign a point whatever the system's language. Six digits
    // also hide the drift of repeated tenths: 1.3000000000000003 reads 1.3.
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

// Null when there is no player and also when the player is some other kind of object.
Troop* PlayerTroop(GameWorld& world)
{
    return dynamic_cast<Troop*>(world.PlayerObject());
}

} // namespace

void CommandEvent::Execute()
{
    Preferences& prefs = host_.PlayPrefs();
    GameWorld& world = host_.CommandWorld();
    switch (command_) {
    case GameMenu:
        // A menu without a screen would only stop game time.
        if (!prefs.misc.gameMenuHud.empty())
            host_.OpenScreen(prefs.misc.gameMenuHud);
        return;
    case Help:
        if (!prefs.misc.helpHud.empty())
            host_.OpenScreen(prefs.misc.helpHud);
        return;
    case Briefing:
        host_.ShowBriefing();
        return;
    case TimePlus:
        ChangeTimeScale(0.1);
        return;
    case TimeMinus:
        ChangeTimeScale(-0.1);
        return;
    case Display2D:
        prefs.graphics.display2D = !prefs.graphics.display2D;
        return;
    case Location:
        ShowLocation();
        return;
    case ToggleStats:
        host_.ToggleStats();
        return;
    case RallyTroop:
        RallyNearest();
        return;
    case NextView:
        host_.NextTroopIndex();
        return;
    case Pause:
        host_.TogglePause();
        return;
    case Restart:
        // With no level loaded there is nothing to put back, so the command is ignored.
        if (world.CurrentLevel())
            world.RestartLevel();
        return;
    case WinLevel:
        RunLevelAction(WinAction);
        return;
    case ClearWon:
        RunLevelAction(ClearWonAction);
        return;
    case EndLevel:
        RunLevelAction(EndAction);
        return;
    case ToggleFly:
        prefs.physics.alwaysFly = !prefs.physics.alwaysFly;
        return;
    case EditNode:
        EditNavNet();
        return;
    case SaveNavNet:
        WriteNavNet();
        return;
    case ChangeNextRoom:
    case ChangePrevRoom:
    case ChangeNextPortal:
    case ChangePrevPortal:
    case CompletePortalChange:
    case NextDoor:
    case PrevDoor:
    case FlipDoor:
    case NextDoorBank:
    case PrevDoorBank:
    case DeleteDoor:
    case NextCameraPos:
        host_.Editor().Run(host_, command_, seen_);
        return;
    default:
        break;
    }

    // The player's troop.
    const std::scoped_lock hold(world.GetWorldLock());
    Troop* player = PlayerTroop(world);
    if (!player)
        return;
    CharacterInfo& info = player->info;
    switch (command_) {
    case ToggleStance:
        // One step for each command: prone to kneeling, kneeling to standing, standing to prone.
        // The else-if chain keeps a stance just set from being stepped on again.
        if (info.stance == CharacterInfo::Stand)
            player->SetStance(CharacterInfo::Prone, seen_.gameTime);
        else if (info.stance == CharacterInfo::Kneel)
            player->SetStance(CharacterInfo::Stand, seen_.gameTime);
        else if (info.stance == CharacterInfo::Prone)
            player->SetStance(CharacterInfo::Kneel, seen_.gameTime);
        return;
    case HurtMe:
        // Takes 10 and wraps to full below zero: 25 becomes 15, 10 becomes 0, and 5 would become
        // -5 and so becomes 100.
        info.shields = info.shields - 10.0f < 0.0f ? 100.0f : info.shields - 10.0f;
        return;
    case Heal:
        info.SetHealth(200.0f, seen_.gameTime);
        return;
    case FullShields:
        info.shields = 100.0f;
        return;
    case ArmFully:
        // Weapon slots count from 1 up to and including the slot count; a slot without a handler
        // gives null and is skipped.
        for (std::int32_t slot = 1; slot <= player->WeaponSlotCount(); ++slot) {
            if (WeaponHandler* weapon = player->WeaponSlot(slot))
                weapon->hasWeapon = true;
        }
        for (Troop::Ammo& ammo : player->AmmoRecords())
            ammo.amount += ammo.maximum;
        return;
    default:
        return;
    }
}

void CommandEvent::ChangeTimeScale(double change)
{
    std::atomic<double>& scale = host_.PlayPrefs().physics.timeScale;
    const double now = scale.load() + change;
    scale.store(now);
    host_.CommandWorld().ShowMessage("TimeScale: " + NumberText(now), ElementMessageColour, -1);
}

// Writes the player's position, room and heading as a message; without a player nothing is shown.
void CommandEvent::ShowLocation()
{
    GameWorld& world = host_.CommandWorld();
    std::string text;
    {
        const std::scoped_lock hold(world.GetWorldLock());
        // The view's mover is the player's.
        const ActiveObject* player = world.PlayerObject();
        if (!player)
            return;
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << "Loc: " << player->mover.PositionAt(seen_.gameTime) << " ID: " << player->mover.room << " ";
        if (const Room* room = world.GetRoom(player->RoomIndex()))
            out << room->name;
        // The heading in tenths of a degree, 0 up to 360, so that a turn and its way back read
        // the same (the + 0.0 makes a -0 a 0).
        double degrees = std::round(static_cast<double>(player->mover.GetHeading()) * 1800.0 / Pi) / 10.0;
        // Rounding comes before the wrap, so a value rounded up to the full circle is caught as
        // well. A heading of -Pi/2 gives -90.0 and then 270.0, and one of 2 Pi gives 360.0 and
        // then 0.0.
        if (degrees < 0.0)
            degrees += 360.0;
        if (degrees >= 360.0)
            degrees -= 360.0;
        out << " Heading: " << std::fixed << std::setprecision(1) << degrees + 0.0;
        text = out.str();
    }
    world.ShowMessage(text, ElementMessageColour, -1);
}

// Looks through the player's own room for the nearest other troop whose morale is below LowMorale
// and posts a rally between the two. Troops in neighbouring rooms are not considered.
void CommandEvent::RallyNearest()
{
    GameWorld& world = host_.CommandWorld();
    const std::scoped_lock hold(world.GetWorldLock());
    const Troop* player = PlayerTroop(world);
    const Room* room = player ? world.GetRoom(player->RoomIndex()) : nullptr;
    if (!room)
        return;
    const Vertex3 from = player->GetPosition(seen_.gameTime);
    const Troop* chosen = nullptr;
    // A start value beyond ordinary distances, so that the first fitting troop replaces it.
    float nearest = 100000000.0f;
    for (const WorldObject* object : room->Objects()) {
        const auto* troop = dynamic_cast<const Troop*>(object);
        if (!troop || troop == player || troop->info.morale >= RallyEvent::LowMorale)
            continue;
        const Vertex3 at = troop->GetPosition(seen_.gameTime);
        const ObjDesc* description = troop->Description();
        const float halfWidth = description ? description->GetWidth() * 0.5f : 0.0f;
        // The distance runs to one corner of the troop's footprint and not to its middle: a troop
        // of width 2 at (10, 10) is measured at (9, 9). Without a description the position itself
        // is used.
        const Vertex3 corner{at.x - halfWidth, at.y - halfWidth, at.z};
        const float distance = std::sqrt((corner - from).LengthSquared());
        // Strictly less, so of two troops equally far away the one listed first stays chosen.
        if (distance < nearest) {
            nearest = distance;
            chosen = troop;
        }
    }
    // The event gets object ids and not pointers, because it runs later from the queue and either
    // troop may be gone by then.
    if (chosen)
        world.App().GameTimeQueue().Post(seen_.gameTime,
                                         std::make_unique<RallyEvent>(world, player->objectId, chosen->objectId));
}

namespace {

// The player's room's net and the player's position, under the world lock the caller holds; no
// net when there is no player or its room's net was never built.
struct PlayerNet {
    // Owned by the room; to be used only while the caller's lock is held.
    NavNet* net = nullptr;
    Vertex3 position;
};

PlayerNet FindPlayerNet(GameWorld& world, std::int32_t timeMs)
{
    const ActiveObject* player = world.PlayerObject();
    const Room* room = player ? world.GetRoom(player->RoomIndex()) : nullptr;
    if (!room || !room->GetNavNet().room)
        return {};
    return {&room->GetNavNet(), player->mover.PositionAt(timeMs)};
}

} // namespace

// Acts on the net of the player's room according to the keys held. The keys are tested one after
// another, so several held together act in the order place, delete, relink, toggle.
void CommandEvent::EditNavNet()
{
    GameWorld& world = host_.CommandWorld();
    AppContext& app = host_.App();
    bool& showNodes = host_.PlayPrefs().graphics.showNodes;
    // Held to the end of the method, because the net pointer and the node iterators below are good
    // only while nobody else changes the net.
    const RoomNetLock nets(host_.NavLock(), world);
    const auto [net, at] = FindPlayerNet(world, seen_.gameTime);
    if (!net)
        return;
    if (seen_.held[PlaceKey]) {
        // A node less than 1/8 away stands for the one the designer means.
        const NavNode* nearest = net->FindNearest(at);
        // Squares are compared, which saves a root: 0.015625 is 0.125 times 0.125. A node 0.1 away
        // gives 0.01 and stops the command, while one 0.2 away gives 0.04 and lets a new node be
        // placed.
        if (nearest && (nearest->position - at).LengthSquared() < 0.015625f)
            return;
        // Null when no node was placed; then nothing is marked and the markers stay as they were.
        if (const NavNode* placed = net->PlaceNodeAt(at, net->spacing, NavNet::NodeSize, NavNet::NodeClearance)) {
            net->MarkNode(*placed, app);
            // A mark is drawn only with the markers shown.
            showNodes = true;
        }
    }
    // The AI library holds node pointers and lets the game delete only the nodes it asks for.
    if (seen_.held[DeleteKey] && !host_.AiBound()) {
        NavNodeIterator found = net->FindNearestIter(at);
        if (!found.AtEnd()) {
            // The mark needs the node's position, so it is made before Erase takes the node away.
            net->MarkDeleted((*found)->position, app);
            net->Erase(found);
            showNodes = true;
        }
    }
    if (seen_.held[RelinkKey]) {
        // Relink runs with the markers switched off, and the designer's own setting is put back
        // afterwards.
        const bool shown = showNodes;
        showNodes = false;
        net->Relink(app);
        showNodes = shown;
    }
    if (seen_.held[ToggleKey]) {
        // Hiding the markers only clears the flag. Showing them relinks first, so that what
        // appears matches the nodes as they are now.
        if (showNodes) {
            showNodes = false;
        } else {
            net->Relink(app);
            showNodes = true;
        }
    }
}

// Saves the net of the player's room under a name derived from its template. A KivError from the
// save is not passed on: its text becomes the message shown in place of the file name.
void CommandEvent::WriteNavNet()
{
    GameWorld& world = host_.CommandWorld();
    std::string text;
    {
        const RoomNetLock nets(host_.NavLock(), world);
        const NavNet* net = FindPlayerNet(world, seen_.gameTime).net;
        if (!net || !net->roomTemplate)
            return;
        const std::string file = NavNet::FileNameFor(*net->roomTemplate, host_.App().InstallDir());
        try {
            net->Save(file);
            // The file as the system names it, with its own separators.
            text = "Wrote: " + ResolveForWrite(file);
        } catch (const KivError& error) {
            text = error.what();
        }
    }
    world.ShowMessage(text, ElementMessageColour, -1);
}

// Hands the action to the level's objectives at the command's game time; without a level or
// without objectives it does nothing.
void CommandEvent::RunLevelAction(std::int32_t action)
{
    Level* level = host_.CommandWorld().CurrentLevel();
    if (LevelObjectives* objectives = level ? level->Objectives() : nullptr)
        objectives->RunAction(seen_.gameTime, action, action, 0);
}
