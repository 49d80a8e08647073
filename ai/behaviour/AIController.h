#pragma once
// The heart of the AI thread: each tick takes at most one queued message off the context's queue,
// hands it to the handler of its type and destroys it. Everything the NPCs decide is driven by
// these messages; the controller does no time-driven work of its own.
#include "aibridge/CAIMessage.h"
#include "core/Vertex3.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class AIContext;
class IniFile;
struct BBox;
class NpcRecord;
class TaskRecord;
struct GoalRecord;
class NavNode;
class NavPortalNode;

// The routines the task runner hands an NPC's step to: the behaviour of each task, the morale
// overrides, the training tasks, and the goal step. The table is the controller's own (Init fills
// it); an empty entry (only a test leaves one) lets the NPC idle.
enum class Routine : std::size_t {
    StandAndShoot,
    Panic,
    Berserk,
    HitAndRun,
    MoveWithStance,
    StealthMove,
    Bounding,
    ChangeTeam,
    OrderTask,
    Patrol,
    Capture,
    Pursue,
    Support,
    Flocking,
    CircleStrafe,
    ShootFromCover,
    MoveToCover,
    Formation,
    Overwatch,
    Escort,
    Count,
};
inline constexpr std::size_t RoutineCount = static_cast<std::size_t>(Routine::Count);

class AIController {
public:
    // Keeps the context, zeroes the pending count, sets up path search 0 and second search 0,
    // fills the formation table and sets up the vocabulary and the goal planner.
    void Init(AIContext& context);

    // One step of the AI thread: when the queue holds a message and the controller is enabled,
    // pops one, dispatches it by type and destroys it. True when it took a message. Handlers'
    // errors are not caught here: they end the AI thread with its crash report.
    bool Tick();

    // Marks every room 1..99 that has navigation nodes as known (kRoomHasNodes) in the NPC's
    // knownRooms.
    void InitKnownRooms(NpcRecord& npc);

    // Written by the game thread (time toggle, mission end); wakes the AI thread to look again.
    void SetEnabled(bool value);

    // Null before Init.
    AIContext* Context() const { return context_; }

    // ---- mission files (MissionLoader.cpp, MissionRecords.cpp, SpawnOrders.cpp) ----
    // All run on the AI thread when a mission starts; errors are KivError and end the AI thread.

    // "AI.ini" from the working directory: the morale thresholds, and overwatch switched off for
    // good by ALLOWOVERWATCH=0. Missing: "Can't open file for input: AI.ini".
    void ReadSettings();
    // The mission file named by missionName: its settings, locations, teams, objectives, goals and
    // NPC records, the goal planner's passes, the spawn orders and the default escort. Missing or
    // unreadable: "Couldn't load AI file '<name>'.".
    void LoadMission();
    // The team section that the mission section's key names, read by its TYPE (14 objectives, else
    // goals) with its NPCs; its TYPE, or 0 when the key names no section.
    std::int32_t ReadTeam(const std::string& missionSection, const std::string& key, const IniFile& file,
                          std::int32_t& nextId);
    // One named location per section of the list.
    void ReadLocations(const IniFile& file, std::string_view list);
    void ReadObjectiveTeam(const std::string& section, const IniFile& file);
    void ReadGoalTeam(const std::string& section, const IniFile& file);
    void ReadObjective(std::uint8_t team, const std::string& section, const IniFile& file);
    void ReadObjectiveTask(std::uint8_t team, std::int32_t goalId, const std::string& section, const IniFile& file);
    void ReadGoalList(const std::string& section, std::uint8_t team, std::string_view listKey, const IniFile& file);
    void ReadGoal(std::uint8_t team, const std::string& section, const IniFile& file);
    // The team's start NPCs, then its reinforcements; each takes the next id, created or not.
    void ReadTeamNpcs(const std::string& section, const std::string& teamKey, std::int32_t& nextId,
                      const IniFile& file);
    // One NPC record, snapped to its room's net; none when its location has no place there.
    void ReadNpc(const std::string& teamKey, std::int32_t id, const std::string& section, const IniFile& file);
    // The spawn orders (NpcCommand::Create) of every placed NPC not waiting for its arrival; "Objects.ini" must
    // exist. True when one of them is the player's character (CONTROL 0).
    bool SpawnMissionNpcs();

    // ---- spoken lines (SpokenResponses.cpp): talk orders (NpcCommand::Talk) to the game ----

    // The canned response's display text and sound.
    void Speak(std::int32_t responseId);
    // One of the order's pair of responses (firstId or the next) at random, when the character is
    // a known, enabled NPC; a pair the tables do not hold falls back to 20 and 21.
    void Acknowledge(std::int32_t characterId, std::int32_t speakerId, std::int32_t firstId = 20);
    // speakerText shown after the named NPC's nickname, and spoken with the speaker's name and the
    // lead-in 101; npc picks the speaker (3 with one, 1 without).
    void Announce(const NpcRecord* npc, const NpcRecord* named, std::string_view speakerText, std::int32_t soundId);
    // One of count responses from firstId, shown after the named NPC's nickname and spoken with
    // the speaker 1 and a lead-in (102 with a named NPC, 100 without).
    void AnnounceResponse(const NpcRecord* caller, const NpcRecord* named, std::int32_t firstId, std::int32_t count);

    // ---- move steps, cover search and goal placement ----
    // (MoveSteps.cpp, CoverSearch.cpp) AI thread only; record fields the game thread reads are
    // written under the world lock, the game is called and orders are sent after it is released.

    // Starts a walk to the point along a planned path: the first path point becomes the waypoint
    // and the move (with the stance, when it differs) is sent. With a path whose every point lies
    // in the NPC's body box, the walk goes to the path's last point; without a path nothing is
    // sent, the destination stays set.
    void MoveNpcTo(NpcRecord& npc, const Vertex3& point, std::int32_t stance);
    // Walks the NPC's planned path from its first point, as MoveNpcTo does after planning.
    void WalkPath(NpcRecord& npc, std::int32_t stance);
    // A step to a doorway of the NPC's room (StepTowardRoom's point) that the NPC already stands
    // within the game's arrival reach of would never end: the NPC walks on through it, straight
    // to the first free spot beyond, in the move state. True when it was sent there.
    bool StepThroughDoorway(NpcRecord& npc, const Vertex3& point, std::int32_t stance, std::int32_t moveState);
    // A step to a doorway of the NPC's room (StepTowardRoom's point) that another NPC already
    // stands in would crowd the doorway: the point becomes the first free floor node beside it on
    // the NPC's own side. True when the NPC already stands within the game's arrival reach of that
    // spot: it then waits there, looked at again in waitMs, and nothing is sent.
    bool WaitBesideTakenDoorway(NpcRecord& npc, Vertex3& point, std::int32_t waitMs);
    // A walk in the move state straight to the point, with no path planned in the room: for a
    // point just beyond a doorway, which the room's own net does not reach.
    void WalkStraightTo(NpcRecord& npc, const Vertex3& point, std::int32_t stance, std::int32_t moveState);
    // The move state, then a move order to the point.
    void SetMoveStateAndMove(NpcRecord& npc, const Vertex3& point, std::int32_t moveState);
    // Queues a call order (OrderCode::MoveToPoint) with the value and the point for the AI thread, unless
    // an equal one is waiting.
    void QueueCallOrder(const NpcRecord& npc, std::int32_t value, const Vertex3& point);
    // Refreshes every other active NPC of the NPC's task, team and squad.
    void RefreshTaskSquadmates(const NpcRecord& npc);
    // When another member of the NPC's team, goal and squad covers (0x10), every member (the NPC
    // included) drops both role marks; covering ones are refreshed, overwatch and capture ones
    // forget their path and route distances.
    void ClearSquadRoleMarks(const NpcRecord& npc);
    // The other members of the NPC's team, squad and goal take its task code and are refreshed.
    void SyncSquadTask(const NpcRecord& npc);
    // A node of the NPC's room near the point halfway to (x, y, z) that the NPC can reach; its own
    // position when none, or when that node is the target or where it stands.
    void PointTowardNearestNode(const NpcRecord& npc, float x, float y, float z, Vertex3& out);

    // A free node linked to the node at the point that the NPC can walk to, into out (which
    // holds the reference point of the nearest choice on entry): at most 9 accepted candidates a
    // pass, a strict pass then a relaxed one, a random pick or the nearest. out stays when none.
    void FindCoverNode(NpcRecord& npc, const Vertex3& point, Vertex3& out, bool nearest);
    // A free spot on the line from the point toward such a node, else the node; out unchanged
    // when there is no node. The point is a copy: a caller may pass its out for both.
    void FindCoverPointNear(NpcRecord& npc, Vertex3 point, Vertex3& out);
    // Sends the NPC (not of kind 0) to a spot near its node while it reacts to fire; true when
    // it now has a path.
    bool TakeCoverOrReact(NpcRecord& npc);
    // The room to head for: in (room) the wanted room, out the room chosen.
    void FindApproachSpot(NpcRecord& npc, std::int32_t& room);
    // A free node next to the wanted point's node, at most two path points from the NPC's node;
    // true with point set when one is chosen.
    bool PickStrafeNode(NpcRecord& npc, Vertex3& point);
    // A cover node round the NPC's position (the nearest to out's point when exposed, else a
    // random one); false, out unchanged, when none.
    bool FindCoverSpot(NpcRecord& npc, Vertex3& out, bool exposed);
    // A free neighbour of the node at spot, into spot: with hide, one no enemy sees (of several,
    // the one farther from the enemy, the first in link order on a tie); without, the one farthest
    // from the enemy. spot unchanged when none.
    void FindHidingSpot(NpcRecord& npc, Vertex3& spot, const Vertex3& enemy, bool hide);

    // ---- squad selection and route points ----
    // (SquadSelection.cpp) AI thread only. Each walks the registry in id order over present
    // records (neither disabled nor waiting to enter); a member's distance to a target is its
    // stored path distance when known, else the walking distance in its room or the route
    // distance to the target room (kept in its route-distance cache), stored as its path
    // distance. 0 means unreachable.

    // Present, ready members of the NPC's group (itself included) are counted; out receives the
    // position of the one with the smallest fresh distance (the first of equals) that reaches it.
    std::int32_t NearestSquadmateByPath(NpcRecord& npc, const Vertex3& point, std::int32_t room, Vertex3& out);
    // The member of the group farthest from the target takes the overwatch mark (0x10000 for
    // 0x10), forgets its destination, marks its room, and is refreshed when it stands still.
    void FarthestSquadmateByPath(NpcRecord& npc, const Vertex3& point, std::int32_t room);
    // The group member with the most room crossings to the target room (its id, 0 when none);
    // the one with the fewest gives outRoom and outId. The counts are kept in the members'
    // room-crossing caches.
    std::int32_t SquadPathExtremes(NpcRecord& npc, std::int32_t room, std::int32_t& outRoom, std::int32_t& outId);
    // No ready member of the group in the NPC's room is farther from the target than the NPC.
    bool IsRearmostInRoom(NpcRecord& npc, const Vertex3& point, std::int32_t room);
    // Parameter 0 of the task: the teammate to help (farthest from its nearest alerted enemy, or
    // nearest to the NPC), 0 when none or one already within reach.
    void PickHelpTarget(NpcRecord& npc, TaskRecord& task);
    // Parameter 0 of the task: the first squadmate in a flag behaviour whose callback is at most
    // 30000 ms old (or not set, or ahead); unchanged when none.
    void PickFlaggedSquadmate(NpcRecord& npc, TaskRecord& task);
    // Parameter 0 of the task: the first squadmate hurt (health 1-99), else the first with
    // health below 100; unchanged when none.
    void PickNeedySquadmate(NpcRecord& npc, TaskRecord& task);
    // The nearest target of the goal's target list: reachable ones in the NPC's room first, then
    // the nearest by route; null when none or the NPC has no target list.
    NpcRecord* PickNearestTarget(NpcRecord& npc);
    // The character the NPC escorts, one whose object the escort task lists: 0 when the NPC has
    // no record of its current task, NoEscortCharge when none is found.
    std::int32_t PickEscortCharge(NpcRecord& npc, const TaskRecord& escort);
    static constexpr std::int32_t NoEscortCharge = static_cast<std::int32_t>(0x80000000u);

    // (RoutePoints.cpp)
    // The first free ordinary node next to the far side of the first portal on the way to the
    // room; out unchanged when none.
    void PickOverwatchRoute(NpcRecord& npc, std::int32_t targetRoom, Vertex3& out);
    // A free spot near the bound point that the NPC can reach, into out; false, out unchanged,
    // when none (the caller then keeps the bound point). The anchor is not needed for the search.
    bool SearchOverwatchSpot(NpcRecord& npc, const Vertex3& boundPoint, const Vertex3& anchor, Vertex3& out);
    // Plans a path to point and writes the next bound into it: the first path point, halfway when
    // more than 30 away, moved aside when another NPC stands there. False, point unchanged, when
    // there is no path.
    bool PlanBoundingStep(NpcRecord& npc, Vertex3& point);
    // A random free node linked to the NPC's node that it can walk to, in the patrol task's room;
    // out unchanged when none (or the draw falls past the last).
    void PickPatrolNode(NpcRecord& npc, const TaskRecord& task, Vertex3& out);
    // The nearest corner of the box a..b (corners snapped to nodes), or from there a neighbouring
    // corner in the cycle; out unchanged when a corner has no node.
    void PickRandomPatrolPoint(NpcRecord& npc, const Vertex3& a, const Vertex3& b, Vertex3& out);
    // The escort's zone step: waiting charges of its team in its room are alerted; its own charge
    // inside the zone (sight + 50 across, its half-height up) is sent on; then, with another
    // escort of the team free, the spare escorts are shared out, else every waiting charge in the
    // zone is sent on.
    void CheckEscortZone(NpcRecord& npc, const TaskRecord& escort);
    // While more than one charge counts, at most ten rounds: a charge's second escort in its room
    // becomes the charge of the first waiting one that has none (its task's parameter 0).
    void ShareSpareEscorts(NpcRecord& npc, std::int32_t count);

    // ---- task runner (TaskRunner.cpp) ----
    // AI thread only; record writes are made under the world lock, one short section each, never
    // across a call into the game, a routine or the queue.

    using Behaviour = std::function<void(NpcRecord&, GoalRecord&, TaskRecord&)>;
    // Puts a behaviour in place of the routine's (Init fills the table; tests swap in recorders).
    void SetRoutine(Routine routine, Behaviour behaviour);
    // Whether the table holds a behaviour for the routine.
    bool HasRoutine(Routine routine) const;
    // The goal step with its post-step for an NPC and the message about it (null: none): run by
    // the message handlers, the mission plan and follow-on goals.
    std::function<void(NpcRecord&, const CAIMessage*)> goalStep;

    // Erases, one at a time, the active records never placed in the game (negative id).
    void PurgeUnplacedNpcs();
    // Once every NPC is placed: unplaced ones are disabled, the others take their goals' tasks,
    // a training mission runs each NPC's goal step once, every NPC runs its task once, and the
    // side-less targets of destroy goals join the other side.
    void PlanMission();
    // The NPC's own copies of its goal's tasks (with descend, of the last goal of its sub-goal
    // lists); a task of 0 becomes the goal's first task.
    void SetGoalTask(NpcRecord& npc, bool descend);
    // Runs the NPC's current task once.
    void Replan(NpcRecord& npc);
    // By task code, for an ordinary goal; also run again by behaviours that change the task.
    void DispatchTask(NpcRecord& npc, GoalRecord& goal);
    // By task code, for a training goal.
    void DispatchTrainingTask(NpcRecord& npc, GoalRecord& goal);
    // Refreshes the NPC from the game and runs its task's behaviour (or a morale override).
    void RunTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // The behaviour RunTask runs for the task code; Routine::Count for none.
    static Routine BehaviourFor(std::int32_t taskCode);
    // The routine's entry of the table, when it has one.
    void RunRoutine(Routine routine, NpcRecord& npc, GoalRecord& goal, TaskRecord& task);

    // ---- order handling (OrderHandling.cpp) ----
    // AI thread only. A missing NPC, caller, goal or task ends an order without effect. Goal ids
    // travel in the order's point.x, truncated. An order the AI posts itself waits on the queue
    // at most once (its sub-code, NPC id and caller are the key).

    // An order (NpcCommand::Call) by its OrderCode: the support requests (Rally to Reload),
    // MoveToPoint, SquadAdvance, FollowOnGoal, Replan, MoveToCharacter, JoinEscape, Release and
    // RelaySpeech. ScriptCall, StepNotice and StepCount go to the task step instead.
    void HandleOrder(const CallCmdMessage& order);
    // The team's first escape goal; else a new one (rank 10000, first task FLOCKING) with the
    // escape tasks and no parameter task. 0 when none can be made.
    std::int32_t CreateEscapeGoal(std::uint8_t team);
    // Queues a squad advance (OrderCode::SquadAdvance) for the NPC onto its goal's follow-on goal (its own goal
    // when it has none); nothing when the follow-on goal is missing.
    void PostAdvanceOrder(std::int32_t npcId);
    // A room objective reached: the next room of the goal's list (TaskSlot::FirstListedRoom to
    // LastListedRoom of its OBJECTIVES task, the current one in TaskSlot::Room; a defended list
    // wraps), else a follow-on order (OrderCode::FollowOnGoal, NPC id = the follow-on goal). Nothing for a goal without a follow-on.
    void NextRoomOrAdvance(NpcRecord& npc);

    // ---- controller handlers (ControllerHandlers.cpp) ----

    // The NPC (skipping disabled ones) takes its goal's tasks when it has none, then its goal step.
    void StepNpc(std::int32_t characterId, const CAIMessage& message);
    // Orders every other member of the NPC's team and squad on another goal of the same code to
    // come to it (OrderCode::MoveToCharacter with the goal's id).
    void AlertDefenders(const NpcRecord& npc, const GoalRecord& goal);
    // The first support-class teammate of the player's on a support task is told
    // (OrderCode::RelaySpeech).
    void RequestSupport(const NpcRecord& npc);
    // The canned line of the NPC's class, when it has one.
    void AnnounceClass(const NpcRecord& npc);
    // The bounds of the morale roll for the morale: at or below the first the NPC goes berserk,
    // above the second it panics.
    std::pair<std::int32_t, std::int32_t> MoraleBounds(std::int32_t morale) const;
    // A spoken move's point becomes the objective of the NPC's goal (a room in x alone: its room
    // list), unless the goal's flag byte is set.
    void ApplyMoveOrder(NpcRecord& npc, const Vertex3& point);
    // Queues an order (NpcCommand::Call) unless an equal one waits.
    void PostOrder(std::int32_t npcId, std::int32_t subCode, std::int32_t callerId, const Vertex3& point = {});

private:
    // Rally to Reload: a medic (rally) or a technician takes the caller as the one it serves,
    // unless it serves someone already on that task.
    void OrderSupport(const CallCmdMessage& order);
    // MoveToPoint: a path over the NPC's room net to the point, walked at a run and standing; with
    // no path the caller retries later. The waiting flag keeps a second order out meanwhile.
    void OrderMoveToPoint(const CallCmdMessage& order);
    // SquadAdvance: the ordered NPC's squad on its goal moves on to the follow-on goal together.
    void OrderSquadAdvance(const CallCmdMessage& order);
    // FollowOnGoal: the caller moves on to its goal's follow-on goal (a training goal runs its goal
    // step at once).
    void OrderFollowOnGoal(const CallCmdMessage& order);
    // MoveToCharacter: the NPC takes the order's goal and heads for the caller (its nearest node, or the
    // doorway toward its room); re-planned when no path results.
    void OrderMoveToCharacter(const CallCmdMessage& order);
    // JoinEscape: the NPC flocks after the caller under the caller's team's escape goal.
    void OrderJoinEscape(const CallCmdMessage& order);
    // Release: a waiting NPC is let go; another one with an escort at hand says so.
    void OrderRelease(const CallCmdMessage& order);
    // RelaySpeech: the caller's speech, announced.
    void OrderRelaySpeech(const CallCmdMessage& order);
    // The NPC starts the goal afresh: first task, no path or route, no role marks, its home room
    // the one it stands in.
    void ResetOntoGoal(NpcRecord& npc, std::int32_t goal);

public:
    // ---- spoken order steps (SpokenOrderSteps.cpp) ----
    // What the orders of a spoken phrase do on the AI thread.

    // Support requests (Rally to Reload) go to the order handler; JoinEscape and Release call the
    // caller's nearest enemy or friend in sight; other sub-codes nothing.
    void RouteCallOrder(const CallCmdMessage& order);
    // The squad's leader keeps the point as its objective (OBJECTIVES parameters 0-2, kOpenParam in
    // 3-5); the NPC is refreshed either way.
    void SetSquadObjectivePoint(NpcRecord& npc, const Vertex3& point);
    // Puts the NPC (and its leader) into the formation on a formations goal, or (formation 0)
    // takes it out, back to its previous goal.
    void OrderFormation(const FormationCmdMessage& order);
    // The NPC takes the order's goal (its previous one for 0) from its first task; a spoken goal it
    // alone held is dropped. A re-plan (OrderCode::Replan) follows.
    void ChangeNpcGoal(const GoalTaskCmdMessage& order);
    // The nearest other-side NPC in the room that the NPC sees within that one's sight is told to
    // join the NPC's escape (OrderCode::JoinEscape), with announcement 120.
    void CallNearestEnemy(NpcRecord& npc) { CallNearest(npc, true); }
    // The nearest player's character of the NPC's side in sight is called (OrderCode::Release), with
    // announcement 121.
    void CallNearestFriend(NpcRecord& npc) { CallNearest(npc, false); }

    // ---- engage, stand-and-shoot, panic and berserk ----
    // (EngageSteps.cpp, StandAndShoot.cpp, MoraleBehaviours.cpp) AI thread only; record writes are
    // made under the world lock, and the game is called after it is released.

    // Advances on the nearest alerted enemy (one inside the area, when given) whose nearest node
    // the NPC can reach, firing when close: true when it fired or started a move.
    bool EngageEnemy(NpcRecord& npc, const BBox* area);
    // Fires at the nearest alerted enemy within weapon range, else walks toward it (never off an
    // attack or enter-area goal's route): true when it fired or started a move.
    bool CloseOnEnemy(NpcRecord& npc, const GoalRecord& goal);
    // The stand-and-shoot task: a training goal's scripted shots, a destroy goal's targets in the
    // room or the walk up to the nearest one; under any goal the NPC then stands and waits.
    void StandAndShootTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // A panicking NPC the AI drives flees to the neighbouring node farthest from an enemy.
    void PanicBehaviour(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // A berserk NPC fires and charges to the neighbouring node nearest to an enemy.
    void BerserkBehaviour(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);

    // ---- move-with-stance, hit-and-run and stealth ----
    // (MoveWithStance.cpp, StealthMove.cpp) AI thread only; one step a run.

    // MoveRun, MoveCrawl, MoveCrouch: toward the task's point standing, prone or kneeling, engaging an enemy in
    // sight on the way; done in the objective area.
    void MoveWithStanceBehaviour(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // HitRun, Ambush: TaskSlot::First's firing steps, then a dash toward the squadmate nearest the area
    // that draws the next phase's firing steps; SHOOTCOVER when there is no one to run to.
    void HitAndRunBehaviour(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // MoveStealth, Avoid: one planned hop toward the area (or a cover spot) a run, so every step is
    // planned afresh; with no path a portal, a cover spot or a spot near the NPC instead.
    void RunStealthMove(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // The A* path from one node to another, kept out of an enemy's sight when it can be: exposure
    // mode 2, then 1, then 0; the search's own mode is restored after each try. Empty for none.
    std::vector<Vertex3> SearchUnseenFirst(const NpcRecord& npc, NavNode* from, NavNode* to);

    // ---- formations and move-to-cover ----
    // (FormationSteps.cpp, FormationBehaviour.cpp, MoveToCover.cpp) AI thread only. A squad
    // group is the present records of a record's team, squad, goal and task; record writes are
    // made under the world lock, the game is called after it is let go.

    // The squad's leader: a marked leader of the NPC's group or the player's record of its team
    // and squad (the first in id order), else the member of the group with the highest LEADERSHIP
    // above the NPC's own (the NPC itself on a tie), marked leader and holding. The leader gets a
    // heading when it has none, so slot offsets can be turned. 0 when the chosen record is gone.
    std::int32_t FindSquadLeader(NpcRecord& npc);
    // Claims the member's slot on the leader's formation task: true when the member stands at its
    // slot; otherwise false with out = the slot point (out untouched when no slot applies).
    bool FormationSlotPoint(NpcRecord& member, std::int32_t leaderId, Vertex3& out);
    // Sends every member of the leader's group to its slot round the leader's position (a member
    // already there is refreshed); stops at the first member that finds no slot.
    void OrderFormationMembers(NpcRecord& leader);
    // Sends the members that stand off their slot and are not yet heading there.
    void MoveToFormationSlot(NpcRecord& leader);
    // Every member, its position refreshed from the game, stands at its slot holding.
    bool AreMembersInFormation(NpcRecord& leader);
    // The room-or-advance step for every present record of the NPC's team and squad, itself
    // included.
    void ForEachSquadMember(NpcRecord& npc);
    // The formation task: the leader walks its route leg by leg and holds at every turn until the
    // members stand in their slots; a member keeps its slot, and the last one in sends the leader on.
    void RunFormationTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // Move-to-cover and run-away: to the objective point or a cover spot, to fresh cover (running
    // away: a hiding place from it) while an alerted enemy is known, with a stance and gait by the
    // path's length, health and exposure; with no spot, overwatch or the objective area.
    void RunMoveCover(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // Toward the room first when it is another one; then a point of (0, 0, 0) only refreshes the
    // NPC, any other is walked to standing.
    void MoveOrArrive(NpcRecord& npc, Vertex3 dest, std::int32_t room);

    // ---- goal step and escort ----
    // (GoalStep.cpp, EscortBehaviour.cpp) AI thread only. A step's ratings are worked out first
    // (the inputs ask the game and the registry) and then written in one short world-lock section.

    // Re-rates the tasks of the NPC's goal in the light of the message (null: none) and of what
    // the NPC sees; any message but a sight change (PlayerVisible) first refreshes its in-view flag. A goal
    // whose rule is not built here keeps its builders' priorities.
    void StepGoal(NpcRecord& npc, const CAIMessage* message);
    // Switches the NPC to the best-rated task of its goal (ties: the lower mode, then the higher
    // code) with the flag, path and squad changes the switch needs, and runs it once; with no task
    // rated above 0, runs the current one again.
    void PostStep(NpcRecord& npc);
    // The escort: picks a charge from the goal's targets, keeps it marked and matches its stance,
    // waits beside it while it stands and follows it otherwise; with nobody left to escort, the
    // NPC's follow-up goal becomes the goal's next one and the goal advances.
    void RunEscortTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);

    // ---- goal ratings and training (GoalRatings.cpp, TrainingScript.cpp) ----
    // AI thread only. Ratings and training parameters are written under the world lock, which
    // the game thread's reactions take to read them; no lock is held across a query or an order.

    // What a goal's rule reads about the NPC, worked out once a step before any rating is written.
    struct RatingInputs {
        // The NPC's flag word once the inputs are worked out (the alert test may clear 0x8).
        std::uint32_t flags = 0;
        // The NPC's TASKID.
        std::int32_t task = 0;
        bool enemyAlert = false;
        // The nearest alerted enemy's distance; 0 without an alert or a qualifying enemy.
        std::int32_t alertDistance = 0;
        bool roomSafe = false;
        bool rallyNeed = false;
        bool rallyClass = false;
        bool repairNeed = false;
        bool repairClass = false;
        bool inArea = false;
        bool areaClear = false;
        bool groupInArea = false;
        bool alone = false;
        bool targetInRoom = false;
        bool squadOverwatch = false;
        bool weaponReady = false;
        // The current weapon's range; none when the weapon list has no entry for it.
        std::optional<std::int32_t> weaponRange = std::nullopt;
        bool coin = false;
        bool outsideRoom = false;
        bool overwatchAllowed = true;
        std::int32_t observation = 0;
        bool engaged = false;
        std::int32_t control = 0;
        std::int32_t classId = 0;

        bool InView() const { return (flags & 0x1u) != 0; }
        bool Spotted() const { return (flags & 0x8u) != 0; }
    };
    // The inputs the goal's rule names, in the rule's order, since several change the world: the
    // alert test clears the spotted flag, the distance and group tests refresh positions from the
    // game, the coin advances the NPC's seed. None for a goal without a rating rule here.
    std::optional<RatingInputs> GatherRatingInputs(NpcRecord& npc, std::int32_t goalCode);
    // The priority the goal's rule gives the task for the inputs and the message type: the task's
    // own priority when the rule leaves it alone. Reads nothing but its arguments.
    static std::int32_t RateTask(std::int32_t goalCode, const RatingInputs& in, std::int32_t message,
                                 const TaskRecord& task);
    // A training goal's script step for the NPC's current task: its first rating, then (with a
    // message) the completion by trigger, release, step notice or count, the notices it sends and
    // the next task's rating.
    void RateTraining(NpcRecord& npc, const CAIMessage* message);
    // A released wait key reaches every other member of the NPC's team, goal and task still
    // waiting on it.
    void RelayTrainingRelease(const NpcRecord& npc, const TaskRecord& record);
    // Tells every other member of the NPC's team, goal and task that the NPC's step is done.
    void NotifyTrainingStep(const NpcRecord& npc, const TaskRecord& record);

    // ---- patrol and circle-strafe (PatrolBehaviour.cpp, CircleStrafe.cpp) ----
    // AI thread only; record and task writes are made under the world lock, the game is called
    // after it is let go.

    // The patrol task: a pause of 10 to 30 s after each move, then the next point of the patrol
    // (the room's nodes, a box's corners or a ring of points), fighting on the way; a healthy NPC
    // with an enemy about asks a squadmate to take it along instead.
    void RunPatrolTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // A patrol box from the objective's one point: between a random neighbour of its node and
    // the neighbour farthest from that one. Nothing is written when no neighbour is drawn.
    void PatrolBoxFromRoutePoint(NpcRecord& npc, TaskRecord& patrol, const TaskRecord& objectives);
    // From the ring point nearest the NPC, one of its two neighbours on the context's coin: the
    // one before (the last point for the first) or the one after; out is written only when a
    // point is chosen.
    void PickNeighbourPatrolPoint(NpcRecord& npc, const TaskRecord& patrol, Vertex3& out);
    // The circle-strafe task: fires at its chosen enemy (parameter 0, chosen once) while moving
    // to a strafing spot round it, or toward its room; with the enemy gone, the engage steps.
    void RunCircleStrafe(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);

    // ---- pursue and shoot-from-cover (PursueBehaviour.cpp, ShootFromCover.cpp) ----
    // AI thread only; record writes are made under the world lock, one short section each, and the
    // game is called after it is let go.

    // Shoot-from-cover (tasks 3 and 6, the fall-back of pursue and hit-and-run): while an enemy is
    // alerted, from cover spot to cover spot with a stance by the way's length, exposure and
    // health; with nothing to fight, the goal's strafing, bounding or running task, else its area.
    void RunShootCover(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // Its fight while an enemy is alerted: an engagement, or a step toward a cover spot; false when
    // neither was made and the fall-back takes over.
    bool FightFromCover(NpcRecord& npc);
    // Its hand-over to the goal's CIRCLESTRAFE, BOUNDING or MOVERUN task, else a walk to the
    // objective area or a cover node; with no point to walk to, a refresh.
    void ShootCoverFallBack(NpcRecord& npc, GoalRecord& goal, bool inArea, Vertex3 areaPoint, std::int32_t areaRoom);
    // Pursue (task 16), by the goal: a defender chases its engaged target at most two rooms away,
    // an attacker heads for its objective area, a hunter for the nearest target; every way ends in
    // a move with fall-backs down to a random wait.
    void RunPursue(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // Its branches: true when the move step is to follow with dest and room as they leave them.
    // The chase after the engaged target; a target gone or beyond two rooms ends it.
    bool ChaseEngagedTarget(NpcRecord& npc, Vertex3& dest, std::int32_t& room);
    // The objective area: advance once it is clear, shoot from cover inside it, else head there.
    bool PursueObjective(NpcRecord& npc, GoalRecord& goal, TaskRecord& task, Vertex3& dest, std::int32_t& room);
    // The nearest target, else the nearest alerted enemy; with none, shoot from cover.
    bool HuntNearestTarget(NpcRecord& npc, GoalRecord& goal, TaskRecord& task, Vertex3& dest, std::int32_t& room);
    // A target in the NPC's room: a shot at it, and dest becomes cover near it.
    void ShootAndCoverNear(NpcRecord& npc, const NpcRecord& target, const Vertex3& targetAt, Vertex3& dest);
    // The move, else a portal's way kneeling, else cover standing, else a look again in 0-1000 ms.
    void PursueMoveStep(NpcRecord& npc, Vertex3 dest, std::int32_t room);

    // ---- overwatch (OverwatchBehaviour.cpp) ----
    // AI thread only; record writes are made under the world lock, the game is called after it
    // is let go.

    // The overwatch task (also capture's approach): fight, arrival, the path, the objective point,
    // then the pair step while the squad is spread over rooms, else the lead step.
    void RunOverwatchTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // A squad spread over rooms: the farthest member bounds toward the nearest one's room while
    // the others kneel and cover.
    void OverwatchPairStep(NpcRecord& npc, std::int32_t room, bool uncontrolled);
    // A squad in one room: the rearmost member leads the bound to a spot near the point, the
    // others cover; point may be moved to a cover node.
    void OverwatchLeadStep(NpcRecord& npc, Vertex3& point, std::int32_t room, bool uncontrolled);
    // A bounding NPC whose walk has come to an end drops the mark and reports its arrival; true
    // when the step ends here (also while it is still on its way).
    bool OverwatchCheckArrival(NpcRecord& npc);
    // A bounding NPC standing in another's body box moves on or aside; true when it now has a path.
    bool OverwatchUnstick(NpcRecord& npc);
    // The objective point and room by goal (a target in the room, the capture destination or the
    // objective area, advancing the room list); false when the step ends here.
    bool OverwatchObjectivePoint(NpcRecord& npc, const GoalRecord& goal, Vertex3& point, std::int32_t& targetRoom,
                                 NpcRecord*& target);
    // Nothing left to go for: the follow-on goal, else the squad is refreshed.
    void OverwatchListDone(NpcRecord& npc, const GoalRecord& goal);
    // With no point, kneel or find cover; with one, the lead step. False when the step ends here.
    bool OverwatchApproach(NpcRecord& npc, const GoalRecord& goal, Vertex3 point, std::int32_t targetRoom,
                           bool uncontrolled);
    // Holds and covers: kneeling mark, bound mark dropped, standing where it is.
    void OverwatchCover(NpcRecord& npc);
    // The lead's bound to a spot near the point, close to the nearest squadmate (mate).
    void OverwatchBound(NpcRecord& npc, const Vertex3& point, const Vertex3& mate);
    // The lead with no squadmate near: toward the point, a portal or cover.
    void OverwatchCloseIn(NpcRecord& npc, Vertex3& point, std::int32_t room);

    // ---- bounding, order and change-team tasks (BoundingBehaviour.cpp, OrderTask.cpp) ----
    // AI thread only; flag, move-state, task and side writes are made under the world lock.

    // Bounding: the group holds low and covers while one member at a time (0x200000) bounds toward
    // the objective area or the goal's targets; the member that finds itself flagged hands over.
    void RunBounding(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // The bound point and room under a destroy goal: the TARGETS list walked in order, firing at
    // and moving up on a target in the member's room. False when the step ended here.
    bool BoundingTargetPoint(NpcRecord& npc, const GoalRecord& goal, Vertex3& point, std::int32_t& room);
    // The bound itself toward the point in the room: the member takes the flag and moves to its
    // next point (prone when short), else to a portal or cover; with nowhere to go the bound is
    // over and the task re-chosen.
    void BoundMember(NpcRecord& npc, NpcRecord& bounder, const Vertex3& point, std::int32_t room, bool uncontrolled);
    // The first free floor node beyond the doorway of the NPC's room into the room; out is
    // written only when one is found.
    void SpotBeyondDoorway(NpcRecord& npc, std::int32_t room, Vertex3& out);
    // The first floor node linked to the portal node, else linked to one of those, in the portal
    // node's room, that no other NPC holds or is bound for; out is written only when one is found.
    // The caller holds the room's net.
    void FreeSpotNextTo(NpcRecord& npc, const NavPortalNode& portal, Vertex3& out);
    // ChangeTeam: the NPC changes side (team, squad, class) once, the game told by a 149 at once.
    void RunChangeTeam(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // Order of a training goal: the addressed NPCs' groups are called (OrderCode::ScriptCall) and the
    // canned response is announced, once.
    void RunOrderTask(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);

    // ---- capture and flocking (CaptureBehaviour.cpp, FlockingBehaviour.cpp) ----

    // Capture: walks up to one of the goal's targets and captures it in its room; with none
    // left, the next room or the goal's advance. Outside training the chosen target is kept in
    // TaskSlot::Second from run to run.
    void RunCapture(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);
    // The target to capture: TaskSlot::Second's while it can still be captured, else the nearest of the
    // list by the walk's bookkeeping; null when none.
    NpcRecord* PickCaptureTarget(NpcRecord& npc, const TaskRecord& targets, const TaskRecord& task, bool training);
    // The A* walk to dest in the NPC's room and, close enough to the target, the capture itself;
    // a failed search heads for a portal, then tries once from a cover node.
    void ApproachCaptureTarget(NpcRecord& npc, NpcRecord& target, TaskRecord& task, Vertex3 dest, bool training);
    // Flocking: follows TaskSlot::First's leader with the leader's stance, and waits while it
    // stands still close by.
    void RunFlocking(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);

    // ---- rally, repair, support, recharge and reload (SupportBehaviours.cpp) ----

    // Rally, Repair, Support, Recharge and Reload: walk to the squadmate of TaskSlot::First (picked for rally, repair and
    // support), meeting it where it heads; a far mate is called over, except under support.
    void RunSquadHelp(NpcRecord& npc, GoalRecord& goal, TaskRecord& task);

    // Speak an acknowledgement before carrying out a spoken command.
    bool acknowledgements = false;
    // Morale at or below which an NPC goes berserk, at or above which it panics.
    std::int32_t berserkThreshold = 5;
    std::int32_t panicThreshold = 85;
    // Mission NPCs whose placement is still awaited.
    std::int32_t pendingNpcs = 0;
    // The current mission's AI file.
    std::string missionName;
    // While false, Tick takes nothing off the queue. Written by the game thread.
    std::atomic<bool> enabled{true};

private:
    using Handler = void (AIController::*)(CAIMessage& message);
    struct Row {
        std::int32_t type;
        // Null for a type whose message is destroyed unhandled.
        Handler handler;
    };
    static const Row DispatchTable[];

    void Dispatch(CAIMessage& message);

    // Types 2 and 5: nothing.
    void OnNothing(CAIMessage& message);
    // 12: lets the game thread flush its node deletions while this thread waits.
    void OnDeleteNodes(CAIMessage& message);
    // 36: resets the mission state and releases the game thread's mission-end wait.
    void OnMissionEnd(CAIMessage& message);
    // 35: the settings, the mission file and the outside room.
    void OnMissionStart(CAIMessage& message);
    // 1: the observer's sight of an enemy, which may alert the defenders of the seen one's goal.
    void OnPlayerVisible(CAIMessage& message);
    // 3 and 4: the goal step of the NPC the message names first.
    void OnShotAt(CAIMessage& message);
    // 6: the NPC's place from the game; one that stopped takes its goal step (or, safe on a
    // self-preservation goal, moves on to the goal that follows).
    void OnArrived(CAIMessage& message);
    // 8: the dead character's engagements, captives, escorts, formation and squad roles are let
    // go, and its goal may be reinforced.
    void OnKilled(CAIMessage& message);
    // 9: defenders alerted, state from the game, support asked for, the goal step.
    void OnDamaged(CAIMessage& message);
    // 38: the morale roll: berserk, panic or pinned; a rally or an announcement; the goal step.
    void OnBroken(CAIMessage& message);
    // 39: a rally that restored morale clears the morale flags.
    void OnStatus(CAIMessage& message);
    // 117: the goal step of the NPC named second.
    void OnRepairCommand(CAIMessage& message);
    // 141: an order by its sub-code.
    void OnCallCommand(CAIMessage& message);
    // 144: the NPC's goal order, the same as when spoken (its old goal may be dropped; a re-plan
    // follows).
    void OnGoalTaskCommand(CAIMessage& message);
    // 7: a move blocked by the world: a side-step (or a cover node near where it stood), and a
    // look again later when it found a way.
    void OnBlocked(CAIMessage& message);
    // 145: a spoken phrase's orders carried out in turn, with one acknowledgement before the
    // first; "not understood" answers with response 1.
    void OnVoiceMessage(CAIMessage& message);
    // A spoken move: to cover (x unknown), to a room (x alone), or to the point. A cover spot the
    // NPC can walk to holds it until its next spoken order.
    void SpokenMove(NpcRecord& npc, Vertex3 point);
    // The step of an NPC that a spoken order holds at cover: on along its path at a run, then at
    // the spot it fights from there (its task reactions shoot at what it sees).
    void HoldOrderedCover(NpcRecord& npc);
    // 11: a mission NPC placed by the game takes its snapshot's values; the last awaited one
    // starts the player's position refresh and the late arrivals' timers. A destroyable object
    // the AI did not ask for becomes a record of its own.
    void OnNpcCreated(CAIMessage& message);
    // The room with the most portal nodes (the first of equals), for a mission without an outside
    // room; 0 when no room has any.
    void PickOutsideRoom();

    void CallNearest(NpcRecord& npc, bool enemy);
    // Leaving a formation: the formations goal a spoken order made is dropped when no one else
    // holds it, and the NPC goes back to its previous goal.
    void LeaveFormation(NpcRecord& npc, const GoalRecord& goal);
    // The goal and the NPC's copies of its tasks leave the tables, unless another NPC holds it.
    void DropSpokenGoal(const NpcRecord& npc, std::int32_t goalId);

    // Every routine's behaviour and the goal step, into the table.
    void FillRoutines();
    // Indexed by Routine.
    std::array<Behaviour, RoutineCount> routines_;
    // A training shooting task of priority 9: fires at the first of its targets (TaskSlot's
    // FirstShotTarget to LastShotTarget, to the first 0) that drives a record; with none,
    // TriggersNeeded is copied into TriggerCount.
    void TrainingShot(NpcRecord& npc, TaskRecord& task);
    // A training unload task of priority 9: the NPC's repair request (NpcCommand::Repair) for this thread,
    // unless one waits.
    void TrainingRepairRequest(const NpcRecord& npc, const TaskRecord& task);

    AIContext* context_ = nullptr;
};
