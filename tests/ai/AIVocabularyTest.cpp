// The vocabulary: the display names, the orders of a phrase, and the spoken-phrase parser over a
// small squad: receivers and targets by call sign, squad and speaker, commands, stances,
// formations, places, objects, and the goals of goal orders with their target numbers.
#include "ai/behaviour/AIVocabulary.h"
#include "ai/AIContext.h"
#include "core/TextFormat.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/HandNets.h"
#include "tests/ai/support/SpokenPhrase.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The squad the phrases speak to. The speaker, "lead" (2), has target number 520; "ghost" (11)
// is disabled and has the largest target number.
struct Squad {
    Squad()
    {
        // The squad name and squad number differ on purpose: lead has number 1, as alpha and bravo
        // do, but the name "command". Naming the squad "red" therefore reaches 7 and 8 but not
        // lead, while "us" spoken by lead reaches the same two. The enemy also has number 1, but
        // in team 100, and "us" leaves it out.
        Add(2, "lead", 50, 1, "command").objectNumber = 520;
        Add(7, "alpha", 50, 1, "red");
        Add(8, "bravo", 50, 1, "red");
        Add(9, "charlie", 50, 2, "blue");
        Add(10, "enemy", 100, 1, "");
        NpcRecord& ghost = Add(11, "ghost", 50, 1, "red");
        ghost.flags = kFlagDisabled;
        ghost.objectNumber = 900;
        // The fractions show where coordinates are cut: move orders keep 10.7, goal parameters
        // hold 10. The lobby's point is all zero, which counts as having no point, so orders fall
        // back on its room number, 4.
        context->locations.Append(
            std::make_unique<NamedLocation>(NamedLocation{3, "hall", {10.7f, 20.2f, -30.9f}, {}}));
        context->locations.Append(std::make_unique<NamedLocation>(NamedLocation{4, "lobby", {0, 0, 0}, {}}));
    }
    NpcRecord& Add(std::int32_t id, const char* callsign, std::uint8_t team, std::uint8_t squad, const char* squadName)
    {
        // The target number is not set here: it stays 0, meaning none, unless the caller sets it
        // through the returned reference or a goal order gives one.
        NpcRecord& npc = AddNpc(*context, id, 1, {});
        npc.callsign = callsign;
        npc.teamId = team;
        npc.squadId = squad;
        npc.squadName = squadName;
        return npc;
    }
    // The leading :: reaches the shared helper, which this member's own name would otherwise hide.
    // The 2 is lead's id, so "me" in a phrase means lead.
    std::vector<std::string> Say(const char* phrase) { return ::Say(*context, phrase, 2); }
    // The id must be one that Add has registered, since the result of Find is dereferenced
    // unchecked.
    NpcRecord& Npc(std::int32_t id) { return *context->registry.Find(id); }

    // Must come before context, whose initialiser uses it.
    FakeGame game;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
};

using Lines = std::vector<std::string>;
// How an order line prints a move without a place: 1e+08 on all three axes. A room without a point
// replaces only the first of them, so the lobby reads "4 1e+08 1e+08".
const std::string NoPlace = "1e+08 1e+08 1e+08";

TEST(AIVocabulary, InitFillsTheDisplayNames)
{
    Squad squad;
    AIContext& context = *squad.context;
    // The sizes catch an added or lost name that the sampled codes below would miss.
    EXPECT_EQ(context.Keywords(KeywordTableId::GoalNames).Size(), 11u);
    EXPECT_EQ(context.Keywords(KeywordTableId::TaskNames).Size(), 23u);
    EXPECT_EQ(context.Keywords(KeywordTableId::CommandNames).Size(), 12u);
    EXPECT_EQ(context.Keywords(KeywordTableId::FormationNames).Size(), 6u);
    struct Case {
        KeywordTableId table;
        std::vector<std::int32_t> codes;
        std::optional<std::string> text;
    };
    // Several codes may share one text, as 205 and 210 do. Rows with nullopt list codes that must
    // stay without a name.
    const Case cases[] = {
        {KeywordTableId::GoalNames, {205, 210}, "escort"},
        {KeywordTableId::GoalNames, {203}, "seek and destroy"},
        {KeywordTableId::GoalNames, {211}, "save yourself"},
        {KeywordTableId::GoalNames, {199, 208, 209, 213, 214, 215, 216, 217, 218}, std::nullopt},
        {KeywordTableId::TaskNames, {2}, "move to cover"},
        {KeywordTableId::TaskNames, {23}, "wait for escort"},
        {KeywordTableId::TaskNames, {27}, "heal"},
        {KeywordTableId::TaskNames, {4, 8, 14, 21, 22, 29, 30, 35, 39, 9999}, std::nullopt},
        {KeywordTableId::CommandNames, {117}, "heal"},
        {KeywordTableId::CommandNames, {110}, "change weapon"},
        {KeywordTableId::CommandNames, {102, 104, 109, 120, 141, 144, 145}, std::nullopt},
        {KeywordTableId::FormationNames, {1}, "Echelon Right"},
        {KeywordTableId::FormationNames, {4}, "Skirmish Left"},
        {KeywordTableId::FormationNames, {6}, "Column"},
        {KeywordTableId::FormationNames, {0, 7}, std::nullopt},
    };
    for (const Case& c : cases) {
        for (const std::int32_t code : c.codes)
            EXPECT_EQ(context.Keywords(c.table).Lookup(code), c.text) << code;
    }
}

TEST(AIVocabulary, OrdersAreStampedByKind)
{
    Squad squad;
    // Separates the two kinds of stamp: move, stance, formation and goal orders are due 100 ms
    // after the clock, at 5100, while shoot and call orders carry 0.
    squad.game.SetClock(5000);
    const AIVocabulary& vocabulary = squad.context->vocabulary;
    // Only the first target is used: the shoot order and the call with a caller both name 9, and
    // 10 appears in neither.
    const std::vector<std::int32_t> targets{9, 10};
    const std::vector<std::int32_t> none;
    struct Case {
        AiMessagePtr order;
        std::string line;
        std::int32_t time;
    };
    Case cases[] = {
        {vocabulary.MoveOrder(7, {1, 2, 3}), "move 7 to 1 2 3 gait 2", 5100},
        {vocabulary.ShootOrder(7, targets), "shoot 7 at 9", 0},
        {vocabulary.StanceOrder(7, 3), "stance 7 3", 5100},
        {vocabulary.FormationOrder(7, 6), "formation 7 6", 5100},
        {vocabulary.CallOrder(7, 13), "call 7 type 13 caller 0", 0},
        {vocabulary.CallWithCallerOrder(7, targets, 2), "call 7 type 2 caller 9", 0},
        {vocabulary.GoalTaskOrder(7, 42), "goal 7 42 task 0", 5100},
        {vocabulary.ResetOrder(7), "goal 7 0 task 0", 5100},
    };
    for (Case& c : cases) {
        ASSERT_NE(c.order, nullptr) << c.line;
        // Read the time before the next lines: moving the order into the list takes it out of the
        // case.
        EXPECT_EQ(c.order->time, c.time) << c.line;
        auto list = std::make_unique<LockedMessageList>();
        list->PushBack(std::move(c.order));
        EXPECT_EQ(OrderLines(std::move(list)), Lines{c.line});
    }
    // Without a target neither order can be built, and the caller gets null rather than an order
    // naming nobody.
    EXPECT_EQ(vocabulary.ShootOrder(7, none), nullptr);
    EXPECT_EQ(vocabulary.CallWithCallerOrder(7, none, 2), nullptr);
    // The order line shows neither source nor point, so they are read from the message: the source
    // repeats the call type, 10, and the point is the origin.
    const AiMessagePtr order = vocabulary.CallOrder(7, 10);
    const auto& call = static_cast<const CallCmdMessage&>(*order);
    EXPECT_EQ(call.source, 10);
    EXPECT_EQ(call.point, (Vertex3{0, 0, 0}));
}

TEST(AIVocabulary, PhrasesBecomeOrders)
{
    // A phrase is a row of word:tag pairs. The orders must match in number and in sequence, and
    // {"none"} is a different result from an empty list, so a new row has to pick the right one of
    // the two.
    struct Case {
        const char* phrase;
        Lines orders;
    };
    // Orders come receiver by receiver: "sideways" for alpha and bravo gives 7 its formation 0 and
    // its move before 8 gets the same pair. Naming a receiver twice orders it twice. The target of
    // "heal" decides the call type: the player name Kell gives type 2 with caller 1, while the NPC
    // bravo gives type 8 with its own id, 8, as caller.
    const Case cases[] = {
        // Who, what and with what must all be named.
        {"alpha:character_id get_cover:moveto_command", {"move 7 to " + NoPlace + " gait 2"}},
        {"alpha:character_id go:moveto_command", {"none"}},
        {"go:moveto_command hall:room_id", {"none"}},
        {"alpha:character_id hall:room_id", {"none"}},
        // Untagged words join the next tagged one; numbered words drop out.
        {"alpha:character_id get cover:moveto_command", {"move 7 to " + NoPlace + " gait 2"}},
        {"alpha:character_id find twice#2 cover:moveto_command", {"move 7 to " + NoPlace + " gait 2"}},
        {"alpha:character_id get take:moveto_command", {"none"}},
        // Tags compare exactly; unknown tags and separators do nothing.
        {"alpha:character_id get_cover:Moveto_command", {"none"}},
        {"alpha:character_id ,:coma_separator get_cover:moveto_command", {"move 7 to " + NoPlace + " gait 2"}},
        // Places: a point, a room without one, an unknown name, and one after the object.
        {"alpha:character_id go:moveto_command hall:room_id", {"move 7 to 10.7 20.2 -30.9 gait 2"}},
        {"alpha:character_id go:moveto_command lobby:room_id", {"move 7 to 4 1e+08 1e+08 gait 2"}},
        {"alpha:character_id go:moveto_command nowhere:room_id", {"none"}},
        {"alpha:character_id get_cover:moveto_command hall:room_id", {"move 7 to " + NoPlace + " gait 2"}},
        // Receivers: call signs (disabled ones unknown), player names, squads, the speaker's side.
        {"alpha:character_id alpha:character_id get_cover:moveto_command",
         {"move 7 to " + NoPlace + " gait 2", "move 7 to " + NoPlace + " gait 2"}},
        {"ghost:character_id get_cover:moveto_command", {"none"}},
        {"Pelmar:character_id get_cover:moveto_command", {}},
        {"red:squad_id get_cover:moveto_command",
         {"move 7 to " + NoPlace + " gait 2", "move 8 to " + NoPlace + " gait 2"}},
        {"nobody:squad_id get_cover:moveto_command", {}},
        {"all:receiver_team get_cover:moveto_command", {"none"}},
        {"lead:speaker_id all:receiver_team get_cover:moveto_command",
         {"move 7 to " + NoPlace + " gait 2", "move 8 to " + NoPlace + " gait 2", "move 9 to " + NoPlace + " gait 2"}},
        {"lead:speaker_id us:receiver_squad get_cover:moveto_command",
         {"move 7 to " + NoPlace + " gait 2", "move 8 to " + NoPlace + " gait 2"}},
        {"me:indirect_id get_cover:moveto_command", {"move 2 to " + NoPlace + " gait 2"}},
        {"myself:indirect_id get_cover:moveto_command", {"none"}},
        // Stances; a name after the order word replaces the stance.
        {"alpha:character_id crouch:stance_command", {"stance 7 2"}},
        {"alpha:character_id hit_the_dirt:stance_command", {"stance 7 3"}},
        {"alpha:character_id fly:stance_command", {"stance 7 4"}},
        {"alpha:character_id dance:stance_command", {"stance 7 0"}},
        {"alpha:character_id kneel:stance_command bravo:character_id", {"stance 7 8"}},
        // Formations; without a formation name a move to no place follows.
        {"alpha:character_id wedge:formation_command", {"formation 7 5"}},
        {"alpha:character_id echelon_left:formation_command", {"formation 7 2"}},
        {"alpha:character_id bravo:character_id sideways:formation_command",
         {"formation 7 0", "move 7 to " + NoPlace + " gait 2", "formation 8 0", "move 8 to " + NoPlace + " gait 2"}},
        // Targets: NPCs, player names, objects; shooting and calling need one.
        {"alpha:character_id shoot:shoot_command enemy:character_id", {"shoot 7 at 10"}},
        {"alpha:character_id shoot:shoot_command crate:object_thing", {"shoot 7 at 5001"}},
        {"alpha:character_id shoot:shoot_command box:object_thing", {}},
        {"alpha:character_id shoot:shoot_command hall:room_id", {}},
        {"alpha:character_id shoot:shoot_command enemy:character_id seek:seekdestroy_goal", {"shoot 7 at 10"}},
        {"alpha:character_id heal:repair_command Kell:character_id", {"call 7 type 2 caller 1"}},
        {"alpha:character_id heal:repair_command bravo:character_id", {"call 7 type 8 caller 8"}},
        {"alpha:character_id heal:repair_command", {"none"}},
        {"alpha:character_id captured:captured_command", {"call 7 type 10 caller 0"}},
        {"alpha:character_id rescued:rescued_command", {"call 7 type 13 caller 0"}},
        // Commands without an order message of their own.
        {"alpha:character_id use:use_command crate:object_thing", {}},
        {"alpha:character_id jump:jumpto_command hall:room_id", {}},
        // Goals: reset, none for delay, and a goal order in place of the command when one is built.
        {"alpha:character_id reset:reset_goal", {"goal 7 0 task 0"}},
        {"alpha:character_id delay:delay_goal hall:room_id", {}},
        {"alpha:character_id go:moveto_command defend:defend_goal hall:room_id", {"goal 7 100 task 0"}},
        {"alpha:character_id go:moveto_command infiltrate:infiltrate_goal hall:room_id",
         {"move 7 to 10.7 20.2 -30.9 gait 2"}},
        // A squad named after the order still receives it; all share one goal.
        {"follow:escort_goal me:indirect_id red:squad_id", {"goal 7 100 task 0", "goal 8 100 task 0"}},
    };
    for (const Case& c : cases) {
        // A new squad for each phrase: goal orders leave goal and task records in the context, and
        // the rows expect the first goal number, 100, each time.
        Squad squad;
        EXPECT_EQ(squad.Say(c.phrase), c.orders) << c.phrase;
    }
}

TEST(AIVocabulary, AnAreaGoalOrderSharesOneGoalOnThePlace)
{
    // The hall's 10.7, 20.2, -30.9 is cut toward zero to 10, 20, -30; rounding would give 11 and
    // -31. The lobby has no point, so its first seven parameters stay 0, slot 7 holds room 4 and
    // usedCount is 0. The room is also kept apart from the point, in parameter 17, and is checked
    // for both rows.
    struct Case {
        const char* phrase;
        std::vector<std::int32_t> parameters;
        std::int32_t room;
        std::int32_t usedCount;
    };
    // The defend goal's OBJECTIVES task: the point (or the room in slot 7), then the rank and the
    // record's room; a point uses two parameters.
    const Case cases[] = {
        {"alpha:character_id bravo:character_id defend:defend_goal hall:room_id", {10, 20, -30, 0, 0, 0, 0, 0}, 3, 2},
        {"alpha:character_id bravo:character_id defend:defend_goal lobby:room_id", {0, 0, 0, 0, 0, 0, 0, 4}, 4, 0},
    };
    for (const Case& c : cases) {
        // Adds the phrase to every failure in this pass, as the checks below do not name their
        // case.
        SCOPED_TRACE(c.phrase);
        Squad squad;
        // Both receivers are given the same goal number, 100: the goal is built once for the
        // phrase, not once for each receiver.
        EXPECT_EQ(squad.Say(c.phrase), (Lines{"goal 7 100 task 0", "goal 8 100 task 0"}));
        AIContext& context = *squad.context;
        const GoalRecord* goal = context.goals.Find(100);
        ASSERT_NE(goal, nullptr);
        EXPECT_EQ(goal->code, 201);
        EXPECT_EQ(goal->team, 0);
        EXPECT_EQ(goal->rank, 10000);
        // Pins the number of goals, so that a separate one for bravo would show.
        EXPECT_EQ(context.goals.Size(), 2u);
        const TaskRecord* task = context.tasks.Find(100, 21);
        ASSERT_NE(task, nullptr);
        for (std::size_t i = 0; i < c.parameters.size(); ++i)
            EXPECT_EQ(task->GetParam(static_cast<std::int32_t>(i)), c.parameters[i]) << i;
        // The task repeats the goal's rank, checked above as 10000.
        EXPECT_EQ(task->GetParam(16), 10000);
        EXPECT_EQ(task->GetParam(17), c.room);
        EXPECT_EQ(task->usedCount, c.usedCount);
    }
}

TEST(AIVocabulary, TargetGoalsNumberTheirTargets)
{
    // The slots are the task's first parameters, one target number each in the order the phrase
    // names them: the enemy gets 521 and charlie 522, although charlie's id is lower. A closing 0
    // checks that nothing follows the last target. An empty list means that no goal order is
    // expected at all. The player's name and the crate fill no slot, yet the goal order is still
    // given.
    struct Case {
        const char* what;
        std::int32_t leadNumber;
        const char* phrase;
        std::vector<std::int32_t> slots;
    };
    // Charlie and the enemy have no target number: they get one above the largest of the
    // enabled NPCs (the disabled ghost's 900 does not count) and at least 501.
    const Case cases[] = {
        {"seek and destroy",
         520,
         "alpha:character_id seek:seekdestroy_goal enemy:character_id charlie:character_id",
         {521, 522, 0}},
        {"capture, no numbers yet", 0, "alpha:character_id take:capture_goal enemy:character_id", {501, 0}},
        {"escort of the speaker", 520, "alpha:character_id follow:escort_goal me:indirect_id", {520, 0}},
        {"a player's name is no NPC",
         520,
         "alpha:character_id follow:escort_goal Brom:character_id crate:object_thing",
         {0}},
        {"get item: targets keep what they have", 520, "alpha:character_id fetch:getitem_goal enemy:character_id", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Squad squad;
        // Must be set before the phrase is spoken, since new numbers are worked out then. With 0
        // here no enabled NPC has a number, so the first one given is 501.
        squad.Npc(2).objectNumber = c.leadNumber;
        const Lines orders = squad.Say(c.phrase);
        // Task 22 holds target numbers, where the area goal's task was 21. The result may be null,
        // and each branch below checks it in its own way.
        const TaskRecord* task = squad.context->tasks.Find(100, 22);
        if (c.slots.empty()) {
            // No goal of that code is built for a spoken order: no order, no number.
            EXPECT_EQ(orders, Lines{});
            EXPECT_EQ(task, nullptr);
            EXPECT_EQ(squad.Npc(10).objectNumber, 0);
            continue;
        }
        EXPECT_EQ(orders, Lines{"goal 7 100 task 0"});
        ASSERT_NE(task, nullptr);
        for (std::size_t i = 0; i < c.slots.size(); ++i)
            EXPECT_EQ(task->GetParam(static_cast<std::int32_t>(i)), c.slots[i]) << i;
        EXPECT_EQ(squad.context->goals.Find(100)->team, 0);
    }
}

TEST(AIVocabulary, TargetNumbersAreGivenOnlyForNumberedTargetGoals)
{
    Squad squad;
    // Defend is given an NPC here instead of a place. The order still goes out, but the enemy's
    // number stays 0 because this goal does not list its targets by number.
    EXPECT_EQ(squad.Say("alpha:character_id defend:defend_goal enemy:character_id"), Lines{"goal 7 100 task 0"});
    EXPECT_EQ(squad.Npc(10).objectNumber, 0);
}

TEST(AIVocabulary, ATargetGoalTakesAtMostFifteenTargets)
{
    Squad squad;
    std::string phrase = "alpha:character_id seek:seekdestroy_goal";
    // Ids 20 to 36 make 17 targets, two more than a goal takes.
    for (std::int32_t id = 20; id < 37; ++id) {
        const std::string name = FormatText("t%d", id);
        squad.Add(id, name.c_str(), 100, 3, "");
        phrase += " " + name + ":character_id";
    }
    EXPECT_EQ(squad.Say(phrase.c_str()), Lines{"goal 7 100 task 0"});
    const TaskRecord* task = squad.context->tasks.Find(100, 22);
    ASSERT_NE(task, nullptr);
    // Numbers continue from lead's 520 in phrase order: t20 gets 521 in slot 0 and t34 gets 535 in
    // slot 14.
    for (std::int32_t i = 0; i < 15; ++i)
        EXPECT_EQ(task->GetParam(i), 521 + i) << i;
    // The slot after the fifteenth target stays 0: t35 and t36 are left out, and the order is
    // still given.
    EXPECT_EQ(task->GetParam(15), 0);
}

TEST(AIVocabulary, NoPhraseBeforeInit)
{
    // Built directly instead of taken from a context, so it has not been initialised. The phrase
    // is one that yields a move order in the table above, so the null comes from the missing Init
    // and not from the words.
    AIVocabulary vocabulary;
    const VoiceMessage message(0, PhraseWords("alpha:character_id get_cover:moveto_command"), false, 2);
    EXPECT_EQ(vocabulary.ParsePhrase(message), nullptr);
}

} // namespace
