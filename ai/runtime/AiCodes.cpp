/*
 * Holds the keyword of each goal, task, message and command code in four constant arrays.
 * InitNameTables copies them into the context's keyword tables, and the four row functions expose
 * the same arrays as spans. Both uses read one source, so a changed row reaches the tables and the
 * spans together. The codes repeat from family to family, so a number means something only
 * together with its table: 1 is NPC_TASK_ACTIVATE, NPC_PLAYER_VISIBLE or NPC_STANCE_STAND.
 */
#include "ai/runtime/AiCodes.h"

#include "ai/AIContext.h"

namespace {

// The codes jump from 5 to 199, so a row's position is not its code. A value added to NpcGoal
// needs its row added here by hand, and the same holds for the other arrays and their enums.
constexpr CodeKeyword GoalRows[] = {
    {5, "MISSION_STARTAREA"},     {199, "NPC_GOAL_DUMMY"},        {200, "NPC_GOAL_FORMATIONS"},
    {201, "NPC_GOAL_DEFEND"},     {202, "NPC_GOAL_ATTACK"},       {203, "NPC_GOAL_SEEKDESTROY"},
    {204, "NPC_GOAL_INFILTRATE"}, {205, "NPC_GOAL_ESCORT"},       {206, "NPC_GOAL_DELAY"},
    {207, "NPC_GOAL_CAPTURE"},    {208, "NPC_GOAL_GETITEM"},      {209, "NPC_GOAL_DESTROY"},
    {210, "NPC_GOAL_ESCAPE"},     {211, "NPC_GOAL_SELFPRESERVE"}, {212, "NPC_GOAL_ENTERAREA"},
    {213, "NPC_GOAL_RESET"},      {214, "NPC_GOAL_ATTACKROOMS"},  {215, "NPC_GOAL_DEFENDROOMS"},
    {216, "NPC_GOAL_ENTERROOMS"}, {217, "NPC_GOAL_TRAINING"},     {218, "NPC_GOAL_BETRAYAL"},
};

// Code 9999 lies far outside the run of 1 to 39, so a loop over that run misses it.
constexpr CodeKeyword TaskRows[] = {
    {1, "NPC_TASK_ACTIVATE"},    {2, "NPC_TASK_MOVECOVER"}, {3, "NPC_TASK_SHOOTCOVER"},  {4, "NPC_TASK_DUCKSHOOT"},
    {5, "NPC_TASK_MOVESHOOT"},   {6, "NPC_TASK_SHOOTMOVE"}, {7, "NPC_TASK_STANDSHOOT"},  {8, "NPC_TASK_CIRCLESTRAFE"},
    {9, "NPC_TASK_MOVESTEALTH"}, {10, "NPC_TASK_HITRUN"},   {11, "NPC_TASK_AMBUSH"},     {12, "NPC_TASK_SEARCH"},
    {13, "NPC_TASK_RUNAWAY"},    {14, "NPC_TASK_FLOCKING"}, {15, "NPC_TASK_OVERWATCH"},  {16, "NPC_TASK_PURSUE"},
    {17, "NPC_TASK_AVOID"},      {18, "NPC_TASK_PICKUP"},   {19, "NPC_TASK_PATROL"},     {20, "NPC_TASK_USE"},
    {21, "NPC_TASK_OBJECTIVES"}, {22, "NPC_TASK_TARGETS"},  {23, "NPC_TASK_WAITESCORT"}, {24, "NPC_TASK_ESCORT"},
    {25, "NPC_TASK_FORMATION"},  {26, "NPC_TASK_RALLY"},    {27, "NPC_TASK_REPAIR"},     {28, "NPC_TASK_SUPPORT"},
    {29, "NPC_TASK_CAPTURE"},    {30, "NPC_TASK_RECHARGE"}, {31, "NPC_TASK_RELOAD"},     {32, "NPC_TASK_ORDER"},
    {33, "NPC_TASK_UNLOAD"},     {34, "NPC_TASK_SALUTE"},   {35, "NPC_TASK_MOVERUN"},    {36, "NPC_TASK_MOVECRAWL"},
    {37, "NPC_TASK_MOVECROUCH"}, {38, "NPC_TASK_BOUNDING"}, {39, "NPC_TASK_CHANGETEAM"}, {9999, "NPC_TASK_DUMMY"},
};

// NPC_CALL_CMD and NPC_CREATE_CMD stand here and in CommandRows with the same codes, 141 and 143,
// so either table can resolve them.
constexpr CodeKeyword MessageRows[] = {
    {1, "NPC_PLAYER_VISIBLE"},  {2, "NPC_ROOM_CHANGED"}, {3, "NPC_SHOT_AT"},         {4, "NPC_SPOTTED"},
    {5, "NPC_OBJECTS_DROPPED"}, {6, "NPC_ARRIVED"},      {7, "NPC_BLOCKED"},         {8, "NPC_KILLED"},
    {9, "NPC_DAMAGED"},         {10, "NPC_ESCORTED"},    {11, "NPC_CREATE"},         {12, "NPC_DELETE_NODES"},
    {30, "NPC_ENTER_GAME"},     {31, "NPC_LEAVE_GAME"},  {34, "NPC_SWITCH_TOGGLED"}, {35, "NPC_MISSION_START"},
    {36, "NPC_MISSION_END"},    {37, "NPC_TIME_TOGGLE"}, {38, "NPC_BROKEN"},         {39, "NPC_STATUS"},
    {141, "NPC_CALL_CMD"},      {143, "NPC_CREATE_CMD"},
};

// The stances 1 to 4 share this table with the commands, which start at 100, so the two ranges
// don't collide.
constexpr CodeKeyword CommandRows[] = {
    {1, "NPC_STANCE_STAND"},   {2, "NPC_STANCE_KNEEL"},  {3, "NPC_STANCE_PRONE"},  {4, "NPC_STANCE_FLYING"},
    {100, "NPC_MOVE_CMD"},     {101, "NPC_JUMP_CMD"},    {102, "NPC_TURN_CMD"},    {103, "NPC_SHOOT_CMD"},
    {104, "NPC_STANCE_CMD"},   {108, "NPC_EVAC_CMD"},    {109, "NPC_CAPTURE_CMD"}, {110, "NPC_WEAPON_CMD"},
    {111, "NPC_DROP_CMD"},     {112, "NPC_PICK_CMD"},    {113, "NPC_RALLY_CMD"},   {114, "NPC_ACTIVATE_CMD"},
    {115, "NPC_USE_CMD"},      {116, "NPC_OPERATE_CMD"}, {117, "NPC_REPAIR_CMD"},  {120, "NPC_REQUEST_CALLBACK"},
    {140, "NPC_LOOK_CMD"},     {141, "NPC_CALL_CMD"},    {142, "NPC_SEARCH_CMD"},  {143, "NPC_CREATE_CMD"},
    {144, "NPC_GOALTASK_CMD"}, {145, "NPC_VOICE_MSG"},   {146, "NPC_TALK_CMD"},    {147, "NPC_DELETE_NODES_CMD"},
};

// Each keyword is a string literal and lives as long as the program, whatever the table does with
// the pointer.
void Fill(KeywordTable& table, std::span<const CodeKeyword> rows)
{
    for (const CodeKeyword& row : rows)
        table.Insert(row.code, row.keyword);
}

} // namespace

// The span points into a static array, so callers may keep it; this goes for the three functions
// below too.
std::span<const CodeKeyword> GoalKeywordRows()
{
    return GoalRows;
}

std::span<const CodeKeyword> TaskKeywordRows()
{
    return TaskRows;
}

std::span<const CodeKeyword> MessageKeywordRows()
{
    return MessageRows;
}

std::span<const CodeKeyword> CommandKeywordRows()
{
    return CommandRows;
}

void InitNameTables(AIContext& context)
{
    Fill(context.Keywords(KeywordTableId::MessageKeywords), MessageRows);
    Fill(context.Keywords(KeywordTableId::CommandKeywords), CommandRows);
    Fill(context.Keywords(KeywordTableId::GoalKeywords), GoalRows);
    Fill(context.Keywords(KeywordTableId::TaskKeywords), TaskRows);
}
