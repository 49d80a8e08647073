#pragma once
// The AI library's closed code families: goals, tasks, the kinds of message that report events,
// and the kinds of command with the four stances. The values are the contract with the game and
// between the library's own parts; records and messages carry them as plain 32-bit integers.
// Each code has a keyword, kept in the context's keyword tables so that mission files can name a
// code and the log can print one.
#include <cstdint>
#include <span>

class AIContext;

enum class NpcGoal : std::int32_t {
    MissionStartArea = 5,
    Dummy = 199,
    Formations = 200,
    Defend = 201,
    Attack = 202,
    SeekDestroy = 203,
    Infiltrate = 204,
    Escort = 205,
    Delay = 206,
    Capture = 207,
    GetItem = 208,
    Destroy = 209,
    Escape = 210,
    SelfPreserve = 211,
    EnterArea = 212,
    Reset = 213,
    AttackRooms = 214,
    DefendRooms = 215,
    EnterRooms = 216,
    Training = 217,
    Betrayal = 218,
};

// 1 to 39 without a gap; Dummy is the first task of the dummy goal.
enum class NpcTask : std::int32_t {
    Activate = 1,
    MoveCover = 2,
    ShootCover = 3,
    DuckShoot = 4,
    MoveShoot = 5,
    ShootMove = 6,
    StandShoot = 7,
    CircleStrafe = 8,
    MoveStealth = 9,
    HitRun = 10,
    Ambush = 11,
    Search = 12,
    RunAway = 13,
    Flocking = 14,
    Overwatch = 15,
    Pursue = 16,
    Avoid = 17,
    Pickup = 18,
    Patrol = 19,
    Use = 20,
    Objectives = 21,
    Targets = 22,
    WaitEscort = 23,
    Escort = 24,
    Formation = 25,
    Rally = 26,
    Repair = 27,
    Support = 28,
    Capture = 29,
    Recharge = 30,
    Reload = 31,
    Order = 32,
    Unload = 33,
    Salute = 34,
    MoveRun = 35,
    MoveCrawl = 36,
    MoveCrouch = 37,
    Bounding = 38,
    ChangeTeam = 39,
    Dummy = 9999,
};

// The kinds of message that report events to the AI.
enum class NpcMessage : std::int32_t {
    PlayerVisible = 1,
    RoomChanged = 2,
    ShotAt = 3,
    Spotted = 4,
    ObjectsDropped = 5,
    Arrived = 6,
    Blocked = 7,
    Killed = 8,
    Damaged = 9,
    Escorted = 10,
    Create = 11,
    DeleteNodes = 12,
    EnterGame = 30,
    LeaveGame = 31,
    SwitchToggled = 34,
    MissionStart = 35,
    MissionEnd = 36,
    TimeToggle = 37,
    Broken = 38,
    Status = 39,
    CallCmd = 141,
    CreateCmd = 143,
};

// The values a stance command carries.
enum class NpcStance : std::int32_t {
    Stand = 1,
    Kneel = 2,
    Prone = 3,
    Flying = 4,
};

// The kinds of command message.
enum class NpcCommand : std::int32_t {
    Move = 100,
    Jump = 101,
    Turn = 102,
    Shoot = 103,
    Stance = 104,
    Evac = 108,
    Capture = 109,
    Weapon = 110,
    Drop = 111,
    Pick = 112,
    Rally = 113,
    Activate = 114,
    Use = 115,
    Operate = 116,
    Repair = 117,
    RequestCallback = 120,
    Look = 140,
    Call = 141,
    Search = 142,
    Create = 143,
    GoalTask = 144,
    VoiceMsg = 145,
    Talk = 146,
    DeleteNodes = 147,
};

// The sub-codes of an order (a call command's subCode). Codes 11, 12 and 14 go to the receiver's
// current task step; the others are handled as orders by the controller.
enum class OrderCode : std::int32_t {
    Rally = 1, // a support request a medic (the rally class) takes on
    Repair = 2, // a support request a technician (the support class) takes on
    Recharge = 3, // as Repair
    Reload = 4, // as Repair
    MoveToPoint = 5, // move to the order's point
    SquadAdvance = 6, // the NPC's squad moves on to its goal's follow-on goal together
    FollowOnGoal = 7, // the caller takes up the goal that follows its own
    Replan = 8, // plan the NPC's way anew
    MoveToCharacter = 9, // take the order's goal and head for the caller (take it along)
    JoinEscape = 10, // flock after the caller under its escape goal (captured, or called)
    ScriptCall = 11, // task step: a training script's release, a scripted call
    StepNotice = 12, // task step: a training step done, a training capture
    Release = 13, // a waiting NPC is let go (the call for the nearest friend)
    StepCount = 14, // task step: a training trigger counted, the dummy killed
    RelaySpeech = 15, // a support teammate announces the caller's speech
};

// The named parameter slots of a task record (TaskRecord::GetParam and SetParam take them).
// Parameters are read as triples (x, y, z, or target, room, area); a slot's use depends on the
// task, and a slot that several tasks use alike has one name.
namespace TaskSlot {
enum Index : std::int32_t {
    First = 0, // a point's x, or the task's one target, leader, formation, count or team
    Second = 1, // a capture's target, an order's new squad, a box's first word
    ShotsLeft = 1, // a scripted stand-and-shoot's shots left
    FirstMember = 1, // a formation task's first member (members in 1 to 3)
    FirstShotTarget = 1, // a training shot's first target (targets in 1 to 9, 0 ends them)
    LastMember = 3, // a formation task's last member
    SupportPoint = 3, // a support task's point (x, y, z)
    WholeRoom = 8, // an area task: non-zero when its area is its whole room
    FirstListedRoom = 8, // the objectives task's first listed room (rooms in 8 to 16, 0 ends them)
    LastShotTarget = 9, // a training shot's last target
    OrderMember = 10, // an order task's second addressed NPC
    OrderResponse = 11, // an order task's line to speak
    WaitKey = 12, // a training step's key to wait for
    TrainingX = 13, // a training capture's x
    Trigger = 13, // a training step's trigger
    TriggersNeeded = 14, // a training step's triggers needed; a training shot's fall-back value
    Notify = 15, // a training step's NPC to notify; a training capture's callee
    OrderCaller = 15, // an order task's first addressed NPC
    NextMode = 16, // a training step's next mode
    LastListedRoom = 16, // the objectives task's last listed room
    TargetCount = 16, // the slots of a target list
    TriggerCount = 17, // a training step's triggers counted; where a training shot that hit
    // nothing notes its fall-back
    Room = 18, // the task's room, or the listed room now aimed at; 0 for none
};
} // namespace TaskSlot

// The value a parameter slot holds for "no point given".
inline constexpr std::int32_t kOpenParam = 32767;

template <class Code> constexpr std::int32_t CodeOf(Code code)
{
    return static_cast<std::int32_t>(code);
}

// One row of a keyword table.
struct CodeKeyword {
    std::int32_t code;
    const char* keyword;
};

// The rows of the four keyword tables: goals (21), tasks (40), messages (22) and commands with
// the stances (28).
std::span<const CodeKeyword> GoalKeywordRows();
std::span<const CodeKeyword> TaskKeywordRows();
std::span<const CodeKeyword> MessageKeywordRows();
std::span<const CodeKeyword> CommandKeywordRows();

// Fills the context's message, command, goal and task keyword tables, in that order. Once, before
// the AI thread starts.
void InitNameTables(AIContext& context);
