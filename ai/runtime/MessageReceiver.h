#pragma once
// Where every message from the game enters the AI library, on the game's thread. The receiver
// does the cheap, time-critical part at once and passes the rest to the AI thread through the
// queue; each message is either queued (the queue owns it then) or destroyed here. It also runs
// the mission-end hand-shake, the one place where the game thread waits for the AI thread.
#include "aibridge/CAIMessage.h"
#include "aibridge/NavNode.h"
#include "core/Vertex3.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class AIContext;
class NpcRecord;
class TaskRecord;
class TempNode;

class MessageReceiver {
public:
    // Keeps the context; sets up path search 1 and second search 1.
    void Init(AIContext& context);

    // Takes the message over, under the entry lock (a node-flush request (DeleteNodes) takes none: it
    // comes from the AI thread's own node deletions while it holds the nav mutex). NPC records
    // follow sight, arrivals, damage, contacts and placements at once under the world lock; a
    // time toggle (TimeToggle) sets whether the AI thread takes messages, a mission end (MissionEnd) runs the
    // hand-shake; what the AI thread must see is queued, the rest destroyed.
    void Receive(AiMessagePtr message);
    // Queues the message for the AI thread.
    void Post(AiMessagePtr message);
    // Sends the game a stance order (at clock + 50) for an NPC the AI drives, and keeps the stance
    // in its record: stance 1 always, the others only while sendAllStances; a stance outside 1..4
    // is not sent.
    void SendStance(NpcRecord& npc, std::int32_t stance);
    // The one-line trace of a command (100, 104, 105, 141, 144; "unknown command" for others).
    static std::string FormatCommandText(const CAIMessage& message);
    // Writes the command's trace as a "say" line of the traffic log.
    void TraceCommand(const CAIMessage& message);

    // ---- messages, NPC actions and world queries of the receiver and the behaviours ----
    // (MessageReceiver.cpp, NpcActions.cpp, AreaQueries.cpp)

    // ---- shooting decisions (ShootingDecisions.cpp) ----

    // Fires at the target when it is worth a shot: true when the shot was sent (or the NPC is the
    // player's, which the AI never fires for).
    bool TryShootAt(NpcRecord& npc, const NpcRecord& target);
    // The shoot reaction to a message (null: none) about the NPC: picks a target and fires when
    // in range; the target's character id, 0 when nothing was fired.
    std::int32_t ReactShoot(NpcRecord* npc, const CAIMessage* message);

    // ---- task reactions (TaskReactions.cpp) ----

    // Health, morale, stance and move state (and team, withTeam) from a troop's snapshot, under
    // the world lock; nothing from another kind of snapshot.
    void CopyCharacterState(NpcRecord& npc, const GameObjInfo& info, bool withTeam);
    // The game's snapshot of the character, owned; null when the game has none.
    ObjInfoPtr CharacterSnapshot(std::int32_t characterId) const;
    // Where the snapshot's object stands at the snapshot's time.
    static Vertex3 SnapshotPosition(const GameObjInfo& info);

    // Brings the NPC's room and position from the game and queues its arrival (at clock + 100)
    // unless an equivalent one waits. An NPC with control 1 still walking is left as it is.
    void RefreshNpcAndPostArrived(NpcRecord& npc);
    // The same for the NPC of that character id, when it is not disabled.
    void RefreshNpcById(std::int32_t characterId);
    // Refreshes every escort of the NPC's team that stands still inside its own body box.
    void CheckEscortArrivals(const NpcRecord& escorted);
    // Orders the game to move the NPC (control not 0, known to the game) at clock + 100, with its
    // move state as the gait.
    void SendMoveCommand(const NpcRecord& npc, const Vertex3& target);
    // A move command still unfinished when even a crawl would have got there: the game reports a
    // troop blocked only at its goal, so one held up on the way is posted here as blocked by the
    // world, and the controller finds it another way. Looked at every half second of game time,
    // on the AI thread.
    void ReportOverdueMoves();
    // Asks the game for a wake-up of the NPC at its wakeTime (the wake-up thunk).
    void RequestCallback(const NpcRecord& npc, std::int32_t messageTime);
    // The wake-up: the NPC's wakeTime (when set) becomes the call time, then its cover and shoot
    // reaction runs without a message.
    void OnCallback(std::int32_t characterId, std::int32_t callTime);
    // Marks the NPC's room known and visited for every active member of its team and squad.
    void MarkRoomKnownBySquad(const NpcRecord& npc);
    // Asks an active squadmate attacking or entering an area under a linked goal to take the NPC
    // along (OrderCode::MoveToCharacter); true when the order was queued.
    bool AskSquadmateToTakeAlong(const NpcRecord& npc);

    // Whether the NPC's area holds it. point receives where to head for (kUnsetPoint when inside;
    // untouched for a whole-room area), room the area's room.
    bool IsInObjectiveArea(const NpcRecord& npc, Vertex3& point, std::int32_t& room);
    // Whether every active member of the NPC's team, squad, goal and task is inside its own area.
    bool IsGroupInObjectiveArea(const NpcRecord& npc);
    // Whether no active NPC of another team stands in the NPC's area; a whole-room area counts as
    // clear.
    bool IsObjectiveAreaClear(const NpcRecord& npc);
    // Whether a live, active NPC of another team stands in the room.
    bool HasEnemyInRoom(const NpcRecord& npc, std::int32_t room);
    // The character id of the nearest enemy the game says the NPC sees; 0 when none.
    std::int32_t FindNearestVisibleEnemy(const NpcRecord& npc);

    // Each reaction below owns the message it is given (null: none): it posts it for the AI thread
    // or destroys it. Reactions run on the game thread (the AI thread runs some for its tasks);
    // record writes are made under the world lock, nothing is sent while it is held.

    // Set by a sight message (PlayerVisible) that changed an NPC's sight flags; cleared by every Receive.
    std::atomic<bool> handled{false};
    // The NPC's task answers the message at once: by task code, every message of a panicking or
    // berserk NPC by the general reaction; a dummy task posts only NPC_KILLED, a task without a
    // reaction destroys the message.
    void ReactToMessage(NpcRecord& npc, AiMessagePtr message);
    // Cover and shoot (tasks 3 to 6, the hit-and-run wake-up): kneel or go prone, shoot, and keep a
    // wake-up 500 to 1000 ms ahead; without a message (the wake-up) the NPC is refreshed and its
    // arrival posted.
    void ReactCoverTask(NpcRecord& npc, AiMessagePtr message);
    // Circle-strafing: fires at the task's target and walks the path a point at a time.
    void ReactStrafe(NpcRecord& npc, AiMessagePtr message);
    // Goes prone and steps to a random free neighbouring node (in the outside room, a sidestep
    // point); nothing when there is none.
    void Dodge(NpcRecord& npc);
    // Pursuit: dodges fire and damage, and shoots at an enemy in sight.
    void ReactPursuit(NpcRecord& npc, AiMessagePtr message);
    // Ambush: goes prone and shoots at an enemy in sight.
    void ReactAmbush(NpcRecord& npc, AiMessagePtr message);
    // Overwatch: answers damage with fire and a dodge, otherwise shoots and keeps its stance.
    void ReactOverwatch(NpcRecord& npc, AiMessagePtr message);
    // Move to cover (also run for a support task): shoots on the way and walks the path a point
    // at a time; an exposed destination or no path is left to the AI thread.
    void ReactMoveCover(NpcRecord& npc, AiMessagePtr message);
    // Hit-and-run: one strike a wake-up from the task's count of strikes left.
    void ReactHitRun(NpcRecord& npc, AiMessagePtr message);
    // Stealth move: walks the path a point at a time.
    void ReactStealth(NpcRecord& npc, AiMessagePtr message);
    // Patrol: answers damage with fire and a dodge; walks the path a point at a time.
    void ReactPatrol(NpcRecord& npc, AiMessagePtr message);
    // The reaction of the other moving and formation tasks, and of panic and berserk: shoots,
    // answers damage and contacts, and walks the path a point at a time.
    void ReactGeneral(NpcRecord& npc, AiMessagePtr message);
    // A formation member under fire (not the player's) drops, shoots back and moves to cover.
    void FormationContact(NpcRecord& npc, AiMessagePtr message);
    // Rally, repair, support, recharge and reload: walks to the task's point and, once there,
    // supports the NPC the task names.
    void ReactSupportTask(NpcRecord& npc, AiMessagePtr message);
    // Rallies, repairs or re-supplies the task's NPC when it stands within five body widths, then
    // clears the task's NPC and point and refreshes the supported NPC.
    void GiveSupport(NpcRecord& npc, TaskRecord& task);
    // A free nav spot 1.5 radii from the point in one of eight random directions (at most 9
    // tries on the NPC's own random state; a draw of 8 gives up): its node's position into out, out
    // untouched when none. Nodes placed to test a spot are handed back.
    void PickSidestepPoint(NpcRecord& npc, const Vertex3& point, Vertex3& out);

    // Null before Init.
    AIContext* Context() const { return context_; }

    // ---- walking distances over a room's net (NavDistance.cpp) ----
    // Each end is attached to a node: the node whose box round it holds it, else a temporary node
    // the game places there (at the nearest floor height it offers when it finds no floor), which
    // is handed back before the call returns. No NPC counts as a body of size 0 without flags.

    // The walking distance from a to b in the room, in whole units: the straight distance when
    // both ends attach to one spot, else the A* length (the second search when useSecond) plus
    // the two attaching distances; 0 when there is no answer, the AI is stopping or the NPC is
    // disabled. A point that attaches nowhere takes the room's nearest node.
    std::int32_t PathDistance(const NpcRecord* npc, const Vertex3& a, const Vertex3& b, std::int32_t room,
                              bool useSecond);
    // The node for the point: one whose box holds it, else one placed by temp (the point's z
    // then the floor height picked from heights), else, when nearestFallback, the nearest one.
    NavNode* Attach(const NpcRecord* npc, Vertex3& point, std::int32_t room, TempNode& temp, float* heights,
                    bool nearestFallback);
    // Whether the first A* search finds a path from the NPC's position to the node; true when the
    // NPC's position attaches to the node itself.
    bool CanReachNode(const NpcRecord* npc, NavNode* target);

    // ---- path planning, room routing and spot finding ----
    // (PathPlanning.cpp, RoomRouting.cpp) On the AI thread unless a caller says otherwise. The
    // searcher is the caller's own: 0 on the AI thread, 1 on the game thread. Every temporary node
    // placed for a question is handed back before the call returns; record writes are made under
    // the world lock.

    // Plans the NPC's path in its room from its position to its destination: a new path, a
    // one-point path when both ends attach to one spot, none (cleared) when no path is found. No
    // destination, or one it stands at: nothing. An end that attaches nowhere leaves the stored
    // path alone. Runs the room route first when routeRequest is set; clears routeRequest always.
    void PlanPath(NpcRecord& npc, int searcher);
    // Leads the NPC one portal at a time toward the target room: sets (or clears) its portal route
    // and writes the portal to walk to into point. A point with x or y at 1e8, or (0, 0, 0), names
    // no spot in the target room: the room picks one.
    void StepTowardRoom(NpcRecord& npc, std::int32_t targetRoom, Vertex3& point, int searcher);
    // The walking length from a point of one room to a point of another over their portals; 0 when
    // there is no route, the AI is stopping or the NPC is disabled.
    std::int32_t RouteDistance(const NpcRecord& npc, const Vertex3& from, std::int32_t fromRoom, const Vertex3& to,
                               std::int32_t toRoom, int searcher);
    // The portal crossings from room A to room B (1 for rooms joined directly both ways); 0 for no
    // route.
    std::int32_t RoomHops(const NpcRecord& npc, const Vertex3& a, std::int32_t roomA, const Vertex3& b,
                          std::int32_t roomB, int searcher);
    // The free spot nearest the point on the line from the NPC to it, in steps of three radii,
    // short of the point by a step at least: true with it in point; false, point unchanged (also
    // for a body not yet sized, an unknown point, a disabled NPC or a stopping AI).
    bool FindFreeSpotOnLine(const NpcRecord& npc, Vertex3& point);
    // The first free spot on the way to the point (from the path's last leg when it has one), in
    // steps of half-height + radius, that no enemy sees (covered) or one sees (not covered):
    // written into point and into the end of the NPC's path; nothing when none or the body is
    // not yet sized.
    void FindShootCoverSpot(NpcRecord& npc, Vertex3& point, bool covered);
    // The point itself when the NPC can walk there, else a reachable spot distance away from it
    // toward one of its node's neighbours (the first, or the nearest to the NPC); out is written
    // only when a spot is found.
    void FindReachableSpotNear(const NpcRecord& npc, const Vertex3& point, Vertex3& out, float distance, bool nearest);
    // The free neighbour of the node nearest to (nearest) or farthest from the reference point;
    // out is written only when one qualifies.
    void PickFreeNeighbourPoint(const NpcRecord& npc, const NavNode* node, const Vertex3& reference, Vertex3& out,
                                bool nearest);
    // The node at the free neighbour of node nearest the NPC, in the NPC's room, for a supporter
    // to stand beside its mate; null (found false) when none.
    NavNode* FindSupportSpot(const NpcRecord& npc, const NavNode* node, bool& found);
    // A random free neighbour, reachable from the NPC, of the node nearest the point; out is
    // written only when one is chosen.
    void PickRandomNeighbourNode(const NpcRecord& npc, const Vertex3& point, Vertex3& out, int searcher);
    // Keeps the points where the path turns (directions compared, from the start position before
    // the first), and its last point; the list holds exactly the points kept. Fewer than two stay.
    static void ThinPathPoints(std::vector<Vertex3>& points, const Vertex3& start);

    // Set: the next PlanPath runs the room route first. Every PlanPath clears it.
    std::atomic<bool> routeRequest{false};

    // ---- group, escort and target queries ----
    // (NpcGroupQueries.cpp) Each is one scan of the registry in ascending character id, on the AI
    // thread, reading without the world lock; the first match in that order decides. Filters:
    // active (neither disabled nor waiting to enter), live (active, health, no behaviour flag),
    // other (not the NPC itself), the NPC's group (its team, squad, goal and task).

    // What FindNearestAlertedEnemy answers when no enemy qualifies.
    static constexpr std::int32_t NoAlertedEnemy = static_cast<std::int32_t>(0x80000000u);

    // Live entries of the NPC's team, itself included.
    std::int32_t CountActiveTeammates(const NpcRecord& npc);
    // Live entries of the NPC's team, squad and goal, itself included.
    std::int32_t CountGoalSquadmates(const NpcRecord& npc);
    // An active enemy is alert (0x2) and not captured; when none is, the NPC's 0x8 is cleared.
    bool IsAnyEnemyAlerted(NpcRecord& npc);
    // The nearest alert, active, uncaptured enemy of the team that is not of class 20, at a
    // non-zero truncated distance from the point; each candidate's room and position are first
    // refreshed from the game. NoAlertedEnemy when none; distance (when given) receives the
    // nearest's truncated distance, 0 when none. The two middle values are taken and not used.
    std::int32_t FindNearestAlertedEnemy(std::int32_t team, const Vertex3& point, std::int32_t, std::int32_t,
                                         std::int32_t* distance = nullptr);
    // For the rally classes (1, 11) only, else neither output is written.
    void CheckRallyNeed(const NpcRecord& npc, bool& need, bool& applies);
    // For the repair classes (2, 12) only, else neither output is written.
    void CheckRepairNeed(const NpcRecord& npc, bool& need, bool& applies);
    // An other, active squadmate with health runs a flag behaviour.
    bool SquadmateInBehaviourFlag(const NpcRecord& npc);
    // An active squadmate, the NPC itself and the dead included, has health below 99.
    bool SquadmateNeedsRepair(const NpcRecord& npc);
    // One of the goal's targets (up to the first zero of the 16) drives an active record.
    bool HasLiveTarget(const NpcRecord& npc);
    // The first target in use that drives an active record stands in the NPC's room.
    bool IsTargetInRoom(const NpcRecord& npc);
    // An other, active squadmate of the goal watches over (OVERWATCH with 0x1).
    bool HasSquadOverwatch(const NpcRecord& npc);
    // An other, live entry shares the NPC's team, squad, fire team, goal and task.
    bool HasSquadmateOnSameTask(const NpcRecord& npc);
    // Such an entry that also bounds with overwatch (0x10000) is moving, as the game sees it now:
    // a velocity and, in a troop's snapshot, a movement state other than still.
    bool IsSquadmateStillMoving(const NpcRecord& npc);
    // While the NPC sees an enemy and covers (0x1 and 0x10), its shooting reaction runs once for
    // each other, live member of its group.
    void ReactShootPerSquadmate(NpcRecord& npc);
    // The second live escort of the NPC in its room; null with fewer than two.
    NpcRecord* FindExtraEscort(const NpcRecord& npc);
    // The NPC has live escorts and none of them is in its room.
    bool AreEscortsElsewhere(const NpcRecord& npc);
    // Parameter 0 of the current task of every active member with health of the NPC's group,
    // itself included, becomes the value.
    void SetGroupTaskParam(const NpcRecord& npc, std::int32_t value);
    // The capturing squad's room hand-over: true with room set when the NPC should head for
    // another room, its own or a squadmate's CAPTURE parameter 0 (its own is handed on to the
    // squad). Otherwise false; a squadmate still in the room the NPC came from then calls the
    // group into the NPC's room.
    bool ShareCaptureRoom(const NpcRecord& npc, TaskRecord& capture, std::int32_t& room);
    // No other, live member of the NPC's group is in another room.
    bool IsGroupInOneRoom(const NpcRecord& npc);
    // The group (the NPC included) has at least two active members and one of them is the
    // player's (control 0).
    bool GroupHasUncontrolledMember(const NpcRecord& npc);
    // The first live member of the group (the NPC included) marked to bound (0x200000); 0 for none.
    std::int32_t FindGroupMemberWithFlag(const NpcRecord& npc);
    // Of the live members of the group outside their objective areas: the nearest to the point
    // when all are within 20 of it, else the farthest; the NPC itself when none is.
    std::int32_t PickGroupMemberByDistance(const NpcRecord& npc, const Vertex3& point);
    // Every active member of the NPC's team, goal and task, the NPC included, stands in the box;
    // each record is read under the world lock.
    bool IsGroupInBox(const NpcRecord& npc, const BBox& box);

    // Blockings (Blocked) and contacts (40) about this character are dropped: the NPC whose blocking the
    // AI thread is handling (written there, read by the game thread).
    std::atomic<std::int32_t> ignoredCharacter{0};
    // The mission file's outside room; 0 until one is read.
    std::int32_t outsideRoom = 0;
    // While true, an arrival is always applied; while false, an arrival at the NPC's destination
    // that finds it standing there only refreshes its room and position.
    std::atomic<bool> exactArrival{true};
    // While true, every stance is sent; while false, only stance 1.
    std::atomic<bool> sendAllStances{true};

    // ---- late arrivals, position refreshes and formation steps (ObjectKnowledge.cpp) ----
    // The timed calls run on the game's thread holding the entry lock; none is asked for, and
    // none runs, once the AI is stopping (the formation request excepted: its call does nothing).

    // Cleared for good by "AI.ini"'s ALLOWOVERWATCH=0.
    bool allowOverwatch = true;
    // Asks the game to refresh the NPC (RefreshNpcById) in delayMs.
    void RequestCallbackIn(std::int32_t id, std::int32_t delayMs);
    // Starts the member's formation cycle behind the leader, every 250 ms; a cycle started before
    // for the member ends at its next call.
    void RequestFormationCallback(std::int32_t leaderId, std::int32_t memberId);
    // The NPC's position from the game, every 1000 ms while its record is there and enabled; a
    // stop at a new whole-unit place is reported as an arrival.
    void OnPlacedCallback(std::int32_t id);
    // Starts the member's formation cycle behind the leader with one step at once; a cycle started
    // before for the member ends at its next call.
    void StartFormationCycle(std::int32_t leaderId, std::int32_t memberId);
    // One step of the member's formation cycle of that generation: refreshes both, and sends the
    // member toward its slot behind the leader when it stands outside the slot's box.
    void OnFormationCallback(std::int32_t leaderId, std::int32_t memberId, std::uint32_t generation);
    // The arrival of every NPC waiting for its ETA: the game brings it in (LoadObjectsIni) after
    // its delay and a random tenth more.
    void ScheduleReinforcements();

private:
    // Hands the message about the NPC to its task reaction; destroyed when there is no NPC.
    void Dispatch(NpcRecord* npc, AiMessagePtr message);
    void ReceiveSight(AiMessagePtr message);
    void ReceiveArrival(AiMessagePtr message);
    void ReceiveContact(AiMessagePtr message);
    void ReceiveCreate(AiMessagePtr message);
    // The mission-end hand-shake, entered holding the entry lock once (released for the wait).
    void EndMission(AiMessagePtr message);

    AIContext* context_ = nullptr;
    // The game time of the last look for overdue moves, once there was one.
    std::optional<std::int32_t> overdueCheckMs_;
};

// The timed calls the game runs on its thread (a record {context, character id} each):
// RefreshNpcById for the character, and the wake-up, OnCallback.
void NpcStepThunk(std::unique_ptr<AiCallbackRecord> record, std::int32_t callTime);
void WakeUpThunk(std::unique_ptr<AiCallbackRecord> record, std::int32_t callTime);

// Whether the NPC's position lies in its body box round the point (radius across, half-height up).
bool IsNpcAtPoint(const NpcRecord& npc, const Vertex3& point);
