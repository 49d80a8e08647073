#pragma once
// The game thread's side of a key command: the command and what its handler saw on the main
// thread (the key value, pressed or released, the keys held, the game clock), posted on the
// real-time queue so that it acts in menus and pauses too, and run there against the world, the
// HUD and the runner. Each reads the preferences as the game thread changes them.
#include "app/KeyBindings.h"
#include "core/Event.h"

#include <array>
#include <cstdint>

class CommandHost;

// What a key handler saw when it ran.
struct CommandSeen {
    std::int32_t value = 0;
    bool pressed = false;
    std::array<bool, KeyInput::CodeCount> held{};
    // The game clock at the handler.
    std::int32_t gameTime = 0;
};

class CommandEvent final : public Event {
public:
    enum Command : std::int32_t {
        GameMenu,
        Help,
        Briefing,
        TimePlus,
        TimeMinus,
        Display2D,
        Location,
        ToggleStance,
        HurtMe,
        ToggleStats,
        RallyTroop,
        NextView,
        Pause,
        Restart,
        // The typed codes.
        WinLevel,
        ClearWon,
        EndLevel,
        ToggleFly,
        Heal,
        FullShields,
        ArmFully,
        // Navigation-net editing: EditNode, and the typed code that saves the player's room's net.
        EditNode,
        SaveNavNet,
        // The level editor.
        ChangeNextRoom,
        ChangePrevRoom,
        ChangeNextPortal,
        ChangePrevPortal,
        CompletePortalChange,
        NextDoor,
        PrevDoor,
        FlipDoor,
        NextDoorBank,
        PrevDoorBank,
        DeleteDoor,
        NextCameraPos,
    };
    // The keys held with EditNode that choose its steps.
    static constexpr std::int32_t PlaceKey = 25;
    static constexpr std::int32_t DeleteKey = 32;
    static constexpr std::int32_t RelinkKey = 19;
    static constexpr std::int32_t ToggleKey = 20;
    // The level actions of WinLevel, ClearWon and EndLevel.
    static constexpr std::int32_t WinAction = 9000;
    static constexpr std::int32_t ClearWonAction = 9001;
    static constexpr std::int32_t EndAction = 9999;

    CommandEvent(CommandHost& host, Command command, const CommandSeen& seen)
        : host_(host), command_(command), seen_(seen)
    {
    }

    void Execute() override;

    Command GetCommand() const { return command_; }
    const CommandSeen& Seen() const { return seen_; }

private:
    void ChangeTimeScale(double change);
    void ShowLocation();
    void RallyNearest();
    void RunLevelAction(std::int32_t action);
    void EditNavNet();
    void WriteNavNet();

    CommandHost& host_;
    Command command_;
    CommandSeen seen_;
};
