#pragma once
// Builds goals and their tasks from the mission's objectives and from orders, and hands goals to
// the NPCs: after the mission file is read it creates the objectives' goals, gives the unlinked
// goals to squads, puts NPCs at the starts of chains of linked goals and ranks each side's goals;
// when a goal loses its last member, a squad of a goal of lower or equal rank takes it over.
// Runs on the AI thread; NPC goal and task changes are made under the world lock.
#include "ai/runtime/MissionObjective.h"

#include <cstdint>
#include <vector>

class AIContext;
class NavNode;
struct GoalRecord;
class NpcRecord;
class TaskRecord;

class GoalPlanner {
public:
    // Keeps only the context.
    void Init(AIContext& context) { context_ = &context; }

    // Null before Init.
    AIContext* Context() const { return context_; }

    // The objectives' goals, in three passes over the objective list: goal objectives create
    // their goals and tasks (the goal id written back); route objectives take their goal's id in
    // place of their goal objective's id; then they copy their points into the goal's PATROL.
    void ApplyObjectiveGoals();
    // After ApplyObjectiveGoals: squads without a goal take the unlinked goals of their team.
    void AssignTeamGoals();
    // Fills each linked objective's goal link, then puts every NPC at the start of its goal's chain.
    void AssignLinkedGoals();
    // Sets up each goal objective's goal for its NPCs.
    void PrepareGoals();
    // Ranks the team's unranked, unlinked goals in ascending id order, 100 apart, below the lowest
    // rank present (10000 when none).
    void RankTeamGoals(std::uint8_t team);

    // A goal of a spoken order: for 203, 205, 207 and 209 (target goals) or 201, 202, 210, 212,
    // 214, 215 and 216 (area goals), a team-0 goal under the next free id with its tasks; the id,
    // or 0 for any other code or when no id is free.
    std::int32_t CreateTargetGoal(std::int32_t code, const MissionObjective& objective);
    std::int32_t CreateAreaGoal(std::int32_t code, const MissionObjective& objective);
    // An ESCORT goal of the objective's team and rank under the next free id, with its tasks; its
    // id, 0 when no id is free.
    std::int32_t CreateEscortGoal(const MissionObjective& objective);

    // The id of the first goal with that code; 0 when none.
    std::int32_t FindGoalByCode(std::int32_t code) const;
    // The task of that code of the first goal of that code whose task parameters (up to
    // min(capacity, 19)) equal the objective's parameter words; null when none.
    TaskRecord* FindGoalWithTask(std::int32_t code, std::int32_t taskCode, const MissionObjective& objective) const;
    // Adds the task of every task objective (kind 8) of that goal.
    void AddLinkedTasks(std::int32_t goalId);
    // The goal of a goal objective, with its link and no first task.
    void AddObjectiveGoal(const MissionObjective& objective);

    // The start of the chain that leads to the goal: predecessors (goals linked to it, start areas
    // left out) are followed back, a random one where several are, until none is left, the start
    // comes back or 26 steps are made. The goal itself when it has none; 0 when it does not exist.
    std::int32_t ChainStart(std::int32_t goalId);
    // The highest rank along the goal's links, at most 26 steps; 0 when the goal does not exist.
    std::int32_t ChainMaxRank(std::int32_t goalId) const;
    // The NPC's goal lost a member: when no member is left on it or on the goals leading to it, a
    // squad of a goal ranked no higher takes it over and re-plans.
    void ReinforceGoal(const NpcRecord& npc);

private:
    static constexpr std::int32_t MaxChainSteps = 26;

    // One squad of the objective's team without a goal takes the objective's goal. True when
    // another squad of that team is left without one.
    bool AssignGoalToSquad(const MissionObjective& objective);
    // ---- goal placement (GoalPlacement.cpp) ----
    // The goal's NPCs of the objective's team that still stand at the origin get a place: on free
    // nodes of a room from which a portal is reached, or in rows inside a linked start area.
    void PrepareGoal(const MissionObjective& objective);
    // Every such NPC of the objective's team and goal is put on a free node of its room.
    void PlaceOnRoomNodes(const MissionObjective& objective);
    // The first node of the room, in list order, where no NPC stands and from which a portal node
    // is reached; the NPC keeps its place when none is.
    void PlaceOnFreeNode(NpcRecord& npc, std::int32_t room);
    // A path leads from the node to a portal node of the room.
    bool NodeReachesPortal(NavNode& node, const NpcRecord& npc, std::int32_t room);
    // The start area's NPCs of the goal in rows of 10-unit steps along the corners' diagonal,
    // each row starting again at the first corner's x.
    void LayOutStartArea(const MissionObjective& area, const MissionObjective& objective, std::int32_t goalId);
    // A goal of that team and code with the objective's rank under the next free id, and its tasks
    // built from the objective; its id, 0 when no id is free.
    std::int32_t CreateBuiltGoal(std::uint8_t team, std::int32_t code, std::int32_t firstTask,
                                 const MissionObjective& objective);
    // The goal, then the goals leading to it, branch by branch, at most 26 steps deep; empty when
    // the goal does not exist.
    std::vector<const GoalRecord*> ChainGoals(std::int32_t goalId) const;

    AIContext* context_ = nullptr;
};
