/*
 * Turns a recognised spoken phrase into order messages for NPCs, and supplies the display names of
 * goals, tasks, commands and formations. Init comes first: it stores the context that ParsePhrase
 * needs and fills the context's keyword tables. ParsePhrase then makes one PhraseParser per
 * message, which looks up each tagged word in PhraseTags and records who is addressed, what to do
 * and with what. Only when all three are known does it walk the receivers and build their orders
 * through the small order methods of AIVocabulary. Receivers of a goal order share one goal, found
 * or created through the planner. Word order matters, since the same name is a receiver before the
 * order word and a target after it.
 */
#include "ai/behaviour/AIVocabulary.h"

#include "ai/AIContext.h"
#include "ai/behaviour/GoalPlanner.h"
#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiNumbers.h"
#include "ai/runtime/MissionObjective.h"
#include "ai/runtime/TaskMap.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Escape (210) is shown as "escort", as Escort (205) is.
constexpr CodeKeyword GoalNames[] = {
    {200, "formation"},  {201, "defend"},        {202, "attack"}, {203, "seek and destroy"},
    {204, "infiltrate"}, {205, "escort"},        {206, "delay"},  {207, "capture"},
    {210, "escort"},     {211, "save yourself"}, {212, "enter"},
};

// Rows are keyed by code, not by position, so the gaps (4, 8, 14, 21 and 22) are harmless and a
// row can be added anywhere.
constexpr CodeKeyword TaskNames[] = {
    {1, "activate"},        {2, "move to cover"}, {3, "shoot from cover"}, {5, "move and shoot"}, {6, "shoot and move"},
    {7, "stand and shoot"}, {9, "move quietly"},  {10, "hit and run"},     {11, "ambush"},        {12, "search"},
    {13, "run away"},       {15, "overwatch"},    {16, "pursue"},          {17, "avoid"},         {18, "pick up"},
    {19, "patrol"},         {20, "use"},          {23, "wait for escort"}, {24, "escort"},        {25, "formation"},
    {26, "rally"},          {27, "heal"},         {28, "provide support"},
};

// Some words also appear in TaskNames under another code: "rally" is command 113 but task 26, and
// "pick up" is command 112 but task 18. A name therefore identifies a code only together with its
// table.
constexpr CodeKeyword CommandNames[] = {
    {100, "move to"}, {101, "jump to"}, {103, "shoot at"}, {108, "evacuate"}, {110, "change weapon"}, {111, "drop"},
    {112, "pick up"}, {113, "rally"},   {114, "activate"}, {115, "use"},      {116, "operate"},       {117, "heal"},
};

// These codes are the same numbers that FormationWords gives the spoken forms, so "wedge" is 5 in
// both. Renumbering a formation means changing both tables.
constexpr CodeKeyword FormationNames[] = {
    {1, "Echelon Right"}, {2, "Echelon Left"}, {3, "Skirmish Right"}, {4, "Skirmish Left"}, {5, "Wedge"}, {6, "Column"},
};

// Spoken moves walk.
constexpr std::int32_t SpokenGait = 2;
// Added to the game clock by DueTime. Shoot and call orders skip it and carry the time 0 instead.
constexpr std::int32_t SpokenOrderDelayMs = 100;

// The span lets tables of different lengths share this one loop; the rows themselves are static.
void FillNames(KeywordTable& table, std::span<const CodeKeyword> rows)
{
    for (const CodeKeyword& row : rows)
        table.Insert(row.code, row.keyword);
}

} // namespace

// Keeps only a pointer to the context, so the context must outlive its use here. Until this has
// run, ParsePhrase returns null and DueTime counts from clock 0.
void AIVocabulary::Init(AIContext& context)
{
    context_ = &context;
    FillNames(context.Keywords(KeywordTableId::GoalNames), GoalNames);
    FillNames(context.Keywords(KeywordTableId::TaskNames), TaskNames);
    FillNames(context.Keywords(KeywordTableId::CommandNames), CommandNames);
    FillNames(context.Keywords(KeywordTableId::FormationNames), FormationNames);
}

// The time stamped on move, stance, formation and goal orders: the current game clock plus
// SpokenOrderDelayMs. Without a context the clock is taken as 0, so the order methods can still be
// called before Init.
std::int32_t AIVocabulary::DueTime() const
{
    return TimeAfter(context_ ? context_->GameClock() : 0, SpokenOrderDelayMs);
}

// The location is passed on unchecked, including kUnsetPoint, which is what a move to cover or a
// formation order without a name hands over.
AiMessagePtr AIVocabulary::MoveOrder(std::int32_t npcId, const Vertex3& location) const
{
    return MakeAiMessage<MoveCmdMessage>(DueTime(), npcId, location, SpokenGait);
}

// Only the first target is used, however many were named. With no target there is nothing to shoot
// at and the result is null, so callers must expect that.
AiMessagePtr AIVocabulary::ShootOrder(std::int32_t npcId, std::span<const std::int32_t> targets) const
{
    if (targets.empty())
        return nullptr;
    return MakeAiMessage<ShootCmdMessage>(0, npcId, targets.front());
}

AiMessagePtr AIVocabulary::StanceOrder(std::int32_t npcId, std::int32_t stance) const
{
    return MakeAiMessage<StanceCmdMessage>(DueTime(), npcId, stance);
}

AiMessagePtr AIVocabulary::FormationOrder(std::int32_t npcId, std::int32_t formation) const
{
    return MakeAiMessage<FormationCmdMessage>(DueTime(), npcId, formation);
}

// The last argument is 0 because this call has no caller; CallWithCallerOrder fills the same place
// with a character or object code.
AiMessagePtr AIVocabulary::CallOrder(std::int32_t npcId, std::int32_t type) const
{
    return MakeAiMessage<CallCmdMessage>(0, npcId, type, 0);
}

// The first target stands as the caller and any others are ignored. An empty list gives null, not
// a call with caller 0.
AiMessagePtr AIVocabulary::CallWithCallerOrder(std::int32_t npcId, std::span<const std::int32_t> targets,
                                               std::int32_t type) const
{
    if (targets.empty())
        return nullptr;
    return MakeAiMessage<CallCmdMessage>(0, npcId, type, targets.front());
}

// Expects a goal that already exists; the parser's goal builders return null before reaching this
// when no goal id was obtained.
AiMessagePtr AIVocabulary::GoalTaskOrder(std::int32_t npcId, std::int32_t goalId) const
{
    return MakeAiMessage<GoalTaskCmdMessage>(DueTime(), npcId, goalId, 0);
}

// ---- the spoken-phrase parser ----
// The recogniser's words, each with the tag the speech grammar gave it, become who is addressed
// (the receivers), what they are to do (a command or a goal) and with what (a place, targets, a
// stance, a formation); then one order per receiver.
namespace {

// The recogniser's word kinds: a tagged word decides, a numbered one is dropped, any other waits
// to be joined to the next tagged word.
constexpr std::int32_t TaggedWord = 0;
constexpr std::int32_t NumberedWord = 1;

// Maps one spoken form to a number. Several forms may share a number, as "kneel" and "crouch" do,
// but a form should occur once per table because FindWord stops at the first match.
struct WordValue {
    std::string_view word;
    std::int32_t value;
};

constexpr WordValue RepairWords[] = {{"rally", 1}, {"heal", 2}, {"repair", 2}, {"recharge", 3}, {"reload", 4}};
// "hit the dirt" can match because Parse joins untagged words to the tagged word that follows:
// "hit" and "the" wait, then "dirt" completes the phrase and yields stance 3.
constexpr WordValue StanceWords[] = {{"stand", 1}, {"kneel", 2}, {"crouch", 2},      {"crawl", 3},
                                     {"prone", 3}, {"fly", 4},   {"hit the dirt", 3}};
// Written in lower case, unlike the display names in FormationNames, and compared exactly.
constexpr WordValue FormationWords[] = {{"echelon right", 1}, {"echelon left", 2}, {"skirmish right", 3},
                                        {"skirmish left", 4}, {"wedge", 5},        {"column", 6}};
// A move to cover needs no place: the NPC finds its own.
constexpr std::string_view CoverWords[] = {"get cover", "find cover"};

// The objects a phrase can name by word; their codes go into the targets. Any other object word
// names the object without a target.
constexpr WordValue ThingWords[] = {{"crate", 5001}, {"generator", 5002}};

// Spoken names of the player's character, who is character 1.
constexpr std::string_view PlayerNames[] = {"Pelmar", "Brom", "Kell", "Yorra"};
// Added by id without a registry record, so as a target the player gets no target number from
// AddNamed.
constexpr std::int32_t PlayerCharacter = 1;

// What Decide does with a word, chosen by the word's tag. Many tags can share one effect, with the
// differences between them held in the TagRow.
enum class TagEffect {
    // The word is a call sign or a player's name.
    Name,
    // "me": the speaker of the message.
    Me,
    // Everyone of the squad named so.
    Squad,
    // The call sign of the one who speaks.
    Speaker,
    // Everyone else of the speaker's squad or team.
    SpeakerSquad,
    SpeakerTeam,
    // A command or a goal.
    Order,
    // A named location.
    Room,
    // An object by word.
    Thing,
};

// Marks a row without a preset parameter. Zero can't serve, since formation_command presets 0 to
// mean that no formation was named.
constexpr std::int32_t NoValue = std::numeric_limits<std::int32_t>::min();

// One grammar tag and its meaning. In command and goal, 0 means that the row sets none, and
// NameOrder then leaves the earlier value alone. namesObject is for orders complete in themselves,
// which would otherwise fail Parse's demand for an object. Many rows are filled by position, so
// reordering the fields would silently change them.
struct TagRow {
    std::string_view tag;
    TagEffect effect;
    std::int32_t command = 0;
    std::int32_t goal = 0;
    bool namesObject = false;
    // Set first, when not NoValue.
    std::int32_t parameter = NoValue;
    // Then the parameter of the word, when it is one of these.
    std::span<const WordValue> parameterWords = {};
    // These words name the object.
    std::span<const std::string_view> objectWords = {};
};

// Sub-codes of the internal call order.
constexpr std::int32_t CapturedCall = 10;
// Like CapturedCall, this travels as the row's preset parameter and ends up as the type given to
// CallOrder.
constexpr std::int32_t RescuedCall = 13;

// Decide takes the first row whose tag matches, so tags must be unique. As an example of the
// positional form, captured_command sets command Call, goal 0, namesObject true and parameter 10:
// once a receiver is named the phrase is complete, and the order becomes CallOrder(id, 10).
constexpr TagRow PhraseTags[] = {
    {"character_id", TagEffect::Name},
    {"receiver_id", TagEffect::Name},
    {"indirect_id", TagEffect::Me},
    {"squad_id", TagEffect::Squad},
    {"speaker_id", TagEffect::Speaker},
    {"receiver_squad", TagEffect::SpeakerSquad},
    {"receiver_team", TagEffect::SpeakerTeam},
    {.tag = "moveto_command",
     .effect = TagEffect::Order,
     .command = CodeOf(NpcCommand::Move),
     .objectWords = CoverWords},
    {"jumpto_command", TagEffect::Order, CodeOf(NpcCommand::Jump)},
    {"turnto_command", TagEffect::Order, CodeOf(NpcCommand::Turn)},
    {"shoot_command", TagEffect::Order, CodeOf(NpcCommand::Shoot)},
    {.tag = "repair_command",
     .effect = TagEffect::Order,
     .command = CodeOf(NpcCommand::Repair),
     .parameterWords = RepairWords},
    {"weapon_command", TagEffect::Order, CodeOf(NpcCommand::Weapon)},
    {"drop_command", TagEffect::Order, CodeOf(NpcCommand::Drop)},
    {"pick_command", TagEffect::Order, CodeOf(NpcCommand::Pick)},
    {"activate_command", TagEffect::Order, CodeOf(NpcCommand::Activate)},
    {"use_command", TagEffect::Order, CodeOf(NpcCommand::Use)},
    {"operate_command", TagEffect::Order, CodeOf(NpcCommand::Operate)},
    {.tag = "stance_command",
     .effect = TagEffect::Order,
     .command = CodeOf(NpcCommand::Stance),
     .namesObject = true,
     .parameterWords = StanceWords},
    {.tag = "formation_command",
     .effect = TagEffect::Order,
     .command = FormationCmdMessage::Type,
     .namesObject = true,
     .parameter = 0,
     .parameterWords = FormationWords},
    {"captured_command", TagEffect::Order, CodeOf(NpcCommand::Call), 0, true, CapturedCall},
    {"rescued_command", TagEffect::Order, CodeOf(NpcCommand::Call), 0, true, RescuedCall},
    {"defend_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Defend)},
    {"attack_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Attack)},
    {"seekdestroy_goal", TagEffect::Order, 0, CodeOf(NpcGoal::SeekDestroy)},
    {"infiltrate_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Infiltrate)},
    {"escort_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Escort)},
    {"delay_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Delay)},
    {"capture_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Capture)},
    {"getitem_goal", TagEffect::Order, 0, CodeOf(NpcGoal::GetItem)},
    {"destroy_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Destroy)},
    {"escape_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Escape)},
    {"selfpreserve_goal", TagEffect::Order, 0, CodeOf(NpcGoal::SelfPreserve)},
    {"enterarea_goal", TagEffect::Order, 0, CodeOf(NpcGoal::EnterArea)},
    {"reset_goal", TagEffect::Order, 0, CodeOf(NpcGoal::Reset), true},
    {"room_id", TagEffect::Room},
    {"object_thing", TagEffect::Thing},
};

// Goals given by an area (OBJECTIVES) or by targets (TARGETS).
constexpr std::int32_t AreaOrderGoals[] = {CodeOf(NpcGoal::Defend),      CodeOf(NpcGoal::Attack),
                                           CodeOf(NpcGoal::Infiltrate),  CodeOf(NpcGoal::Escape),
                                           CodeOf(NpcGoal::EnterArea),   CodeOf(NpcGoal::AttackRooms),
                                           CodeOf(NpcGoal::DefendRooms), CodeOf(NpcGoal::EnterRooms)};
// GoalOrder tests AreaOrderGoals first, so a goal placed in both lists would be built from an area
// and its targets ignored.
constexpr std::int32_t TargetOrderGoals[] = {CodeOf(NpcGoal::SeekDestroy), CodeOf(NpcGoal::Escort),
                                             CodeOf(NpcGoal::Capture), CodeOf(NpcGoal::GetItem),
                                             CodeOf(NpcGoal::Destroy)};
// Goals whose targets are told apart by their target numbers: a named target gets one.
constexpr std::int32_t NumberedTargetGoals[] = {CodeOf(NpcGoal::SeekDestroy), CodeOf(NpcGoal::Escort),
                                                CodeOf(NpcGoal::Capture)};
// Target numbers handed out here start above this.
constexpr std::int32_t TargetNumberFloor = 500;

// The objective record of an order's goal.
constexpr std::uint8_t AreaOrderKind = 1;
constexpr std::uint8_t TargetOrderKind = 2;
// Every goal record built from a phrase carries this same rank, whether for an area or for
// targets.
constexpr std::int32_t OrderRank = 10000;
// The parameter slot that carries the room when no point was named.
constexpr std::size_t RoomSlot = 7;
// The used count of the area task of an order that named a point.
constexpr std::int32_t PointUsedCount = 2;

// A linear search, fitting for the short constant tables here; an empty range simply gives false,
// as for rows without objectWords.
template <class Range, class T> bool Contains(const Range& values, const T& value)
{
    return std::ranges::find(values, value) != std::ranges::end(values);
}

// The result points into the given table, which must outlive it; the tables used here are static.
// The match is exact, case included. An empty table gives null, which lets NameOrder call this for
// rows without parameter words.
const WordValue* FindWord(std::span<const WordValue> rows, std::string_view word)
{
    for (const WordValue& row : rows) {
        if (row.word == word)
            return &row;
    }
    return nullptr;
}

bool IsEnabled(const NpcRecord& npc)
{
    return (npc.flags & kFlagDisabled) == 0;
}

// All three coordinates must be set; a single unset axis makes the whole point count as missing.
bool HasPoint(const Vertex3& location)
{
    return location.x != kUnsetCoordinate && location.y != kUnsetCoordinate && location.z != kUnsetCoordinate;
}

// The state of one phrase, made fresh for each.
class PhraseParser {
public:
    // Holds references to the vocabulary, context and message, so all of them must outlive the
    // parser. ParsePhrase ensures this by using it as a temporary within one call.
    PhraseParser(AIVocabulary& vocabulary, AIContext& context, const VoiceMessage& message)
        : vocabulary_(vocabulary), context_(context), registry_(context.registry), message_(message)
    {
    }

    // Meant to run once per parser, because the receivers, targets and flags pile up in the
    // members and are never reset. Null means that the phrase was incomplete; a list that is not
    // null may still be empty when no receiver is found in the registry.
    std::unique_ptr<LockedMessageList> Parse()
    {
        for (const VoiceWord& record : message_.words) {
            // Dropping the word leaves pending_ as it was, so a number between two untagged words
            // doesn't break up the phrase being collected.
            if (record.kind == NumberedWord)
                continue;
            if (record.kind != TaggedWord) {
                if (!pending_.empty())
                    pending_ += AIVocabulary::space;
                pending_ += record.word;
                continue;
            }
            std::string word =
                pending_.empty() ? record.word : pending_ + std::string(AIVocabulary::space) + record.word;
            // Cleared before the tag is looked up, so words collected ahead of an unknown tag are
            // lost and never leak into the next tagged word. Untagged words at the end of the
            // message are dropped too, as no tagged word follows to claim them.
            pending_.clear();
            // The tables and names spell multi-word forms with spaces, so a word joined by
            // underscores has to be rewritten before any comparison.
            std::replace(word.begin(), word.end(), AIVocabulary::underscore.front(), AIVocabulary::space.front());
            Decide(record.annotation, word);
        }
        // Receivers, order and object must all be named. For example, an order to move needs a
        // known place or one of the CoverWords, while a stance order needs no more than its own
        // word.
        if (!receiversNamed_ || !orderNamed_ || !objectNamed_)
            return nullptr;
        return BuildOrders();
    }

private:
    void Decide(std::string_view tag, std::string_view word)
    {
        const auto row =
            std::find_if(std::begin(PhraseTags), std::end(PhraseTags), [&](const TagRow& r) { return r.tag == tag; });
        // An unknown tag is ignored and the rest of the phrase still counts.
        if (row == std::end(PhraseTags))
            return;
        switch (row->effect) {
        case TagEffect::Name:
            NameCharacter(word);
            break;
        case TagEffect::Me:
            if (word == "me") {
                // The speaker's id comes from the message itself, not from speaker_, which is set
                // only by a speaker_id word.
                if (NpcRecord* speaker = registry_.Find(message_.speakerId, true))
                    AddNamed(speaker->characterId, speaker);
            }
            break;
        case TagEffect::Squad:
            AddSquad(word);
            break;
        case TagEffect::Speaker:
            // An unknown call sign keeps any speaker found earlier. The speaker is not made a
            // receiver; the word only prepares for the squad and team tags.
            if (NpcRecord* speaker = registry_.FindByCallsign(word))
                speaker_ = speaker;
            break;
        case TagEffect::SpeakerSquad:
        case TagEffect::SpeakerTeam:
            AddSpeakersSide(row->effect == TagEffect::SpeakerSquad);
            break;
        case TagEffect::Order:
            NameOrder(*row, word);
            break;
        case TagEffect::Room:
            NameRoom(word);
            break;
        case TagEffect::Thing:
            objectNamed_ = true;
            if (const WordValue* thing = FindWord(ThingWords, word)) {
                parameter_ = thing->value;
                targets_.push_back(parameter_);
            }
            break;
        }
    }

    // Several order words may add up, for example one giving a command and another a goal, since a
    // row overwrites only what it sets. BuildOrders then decides which of the two is used.
    void NameOrder(const TagRow& row, std::string_view word)
    {
        orderNamed_ = true;
        if (row.command != 0)
            command_ = row.command;
        if (row.goal != 0)
            goal_ = row.goal;
        if (row.namesObject || Contains(row.objectWords, word))
            objectNamed_ = true;
        if (row.parameter != NoValue)
            parameter_ = row.parameter;
        // Must follow the row's preset. With formation_command, "wedge" first sets 0 and then 5,
        // while a word outside FormationWords keeps the 0 that BuildOrders treats as an unnamed
        // formation.
        if (const WordValue* value = FindWord(row.parameterWords, word))
            parameter_ = value->value;
    }

    // Call signs are tried before player names, so an NPC whose call sign equals a player's name
    // takes precedence.
    void NameCharacter(std::string_view word)
    {
        if (NpcRecord* npc = registry_.FindByCallsign(word)) {
            AddNamed(npc->characterId, npc);
            return;
        }
        if (Contains(PlayerNames, word))
            AddNamed(PlayerCharacter, nullptr);
    }

    // Before the order word a named character is addressed; after it, it is the order's target.
    // A player's name (no record) leaves the parameter alone.
    void AddNamed(std::int32_t id, NpcRecord* npc)
    {
        if (!orderNamed_) {
            receivers_.push_back(id);
            receiversNamed_ = true;
            return;
        }
        if (npc) {
            // Depends on the goal word having come before this name. The number must exist before
            // BuildOrders runs, because TargetGoalOrder copies it into the goal's record.
            if (Contains(NumberedTargetGoals, goal_))
                GiveTargetNumber(*npc);
            parameter_ = id;
        }
        targets_.push_back(id);
        objectNamed_ = true;
    }

    // One above the largest target number of the enabled NPCs, and above 500.
    void GiveTargetNumber(NpcRecord& npc)
    {
        // Held over both the scan and the assignment, so the largest number can't change between
        // finding it and using the next one.
        const std::scoped_lock world(registry_.WorldLock());
        // A number already given is kept, so naming the same target again yields the same number.
        if (npc.objectNumber != 0)
            return;
        // Starting from the floor makes 501 the first number given. If the largest in use is 503,
        // the new one is 504.
        std::int32_t largest = TargetNumberFloor;
        for (const auto& [id, other] : registry_.Walk()) {
            if (IsEnabled(*other))
                largest = std::max(largest, other->objectNumber);
        }
        // At the top of the integer range no number is given, since adding one would overflow.
        if (largest < std::numeric_limits<std::int32_t>::max())
            npc.objectNumber = largest + 1;
    }

    // Counts as naming receivers even when no enabled NPC belongs to the squad, so the phrase can
    // still be complete and yield an empty list.
    void AddSquad(std::string_view name)
    {
        {
            const std::scoped_lock world(registry_.WorldLock());
            for (const auto& [id, npc] : registry_.Walk()) {
                if (IsEnabled(*npc) && npc->squadName == name)
                    receivers_.push_back(id);
            }
        }
        receiversNamed_ = true;
    }

    void AddSpeakersSide(bool squadOnly)
    {
        // The speaker's own word must come earlier in the phrase; without it these tags add
        // nobody.
        if (!speaker_)
            return;
        const std::scoped_lock world(registry_.WorldLock());
        for (const auto& [id, npc] : registry_.Walk()) {
            // The team must match in both cases, and the squad is an additional condition. An NPC
            // with the same squad id on another team is therefore left out.
            if (npc == speaker_ || !IsEnabled(*npc) || npc->teamId != speaker_->teamId ||
                (squadOnly && npc->squadId != speaker_->squadId))
                continue;
            receivers_.push_back(id);
            // Set only when somebody is found, unlike in AddSquad, so a speaker without companions
            // leaves the phrase without receivers.
            receiversNamed_ = true;
        }
    }

    // A place counts only while nothing else was named as the order's object.
    void NameRoom(std::string_view word)
    {
        if (objectNamed_)
            return;
        // Both are cleared before the lookup, so an unknown name leaves no stale place behind.
        // objectNamed_ then stays false, and a later room word can still supply the place.
        location_ = kUnsetPoint;
        room_ = 0;
        std::int32_t room = 0;
        Vertex3 point;
        if (context_.locations.FindByName(word, room, point)) {
            room_ = room;
            location_ = point;
            objectNamed_ = true;
        }
    }

    // Makes one pass per entry of receivers_, in the order they were named. An id without a
    // registry record is skipped, so the list can hold fewer orders than there were receivers.
    std::unique_ptr<LockedMessageList> BuildOrders()
    {
        auto orders = std::make_unique<LockedMessageList>();
        for (const std::int32_t id : receivers_) {
            const NpcRecord* npc = registry_.Find(id, true);
            if (!npc)
                continue;
            AiMessagePtr order;
            bool goalCounts = true;
            switch (command_) {
            case CodeOf(NpcCommand::Move):
                order = vocabulary_.MoveOrder(id, location_);
                break;
            case FormationCmdMessage::Type:
                order = vocabulary_.FormationOrder(id, parameter_);
                // No formation named: the formation order goes first and a move to no place
                // follows it.
                if (parameter_ == 0) {
                    // Moving the order into the list frees the variable for the move that follows,
                    // so a receiver gets two messages here. A goal order built below replaces only
                    // the second.
                    orders->PushBack(std::move(order));
                    location_ = kUnsetPoint;
                    order = vocabulary_.MoveOrder(id, location_);
                }
                break;
            case CodeOf(NpcCommand::Stance):
                order = vocabulary_.StanceOrder(id, parameter_);
                break;
            case CodeOf(NpcCommand::Call):
                order = vocabulary_.CallOrder(id, parameter_);
                break;
            case CodeOf(NpcCommand::Repair):
                order = vocabulary_.CallWithCallerOrder(id, targets_, parameter_);
                break;
            case CodeOf(NpcCommand::Shoot):
                order = vocabulary_.ShootOrder(id, targets_);
                // A shoot order stands by itself: a goal named in the same phrase is neither
                // looked up nor created.
                goalCounts = false;
                break;
            default:
                break;
            }
            // A goal order that is built takes the command's place.
            if (goalCounts && goal_ != 0) {
                // Replaces the command's order only on success; when no goal order can be built,
                // the command's order is kept.
                if (AiMessagePtr goalOrder = GoalOrder(*npc))
                    order = std::move(goalOrder);
            }
            orders->PushBack(std::move(order));
        }
        return orders;
    }

    // Chooses the builder by what the goal is defined by. Reset comes first because it needs no
    // goal record at all, only the receiver's id.
    AiMessagePtr GoalOrder(const NpcRecord& npc)
    {
        if (goal_ == CodeOf(NpcGoal::Reset))
            return vocabulary_.ResetOrder(npc.characterId);
        if (Contains(AreaOrderGoals, goal_))
            return AreaGoalOrder(npc);
        if (Contains(TargetOrderGoals, goal_))
            return TargetGoalOrder(npc);
        return nullptr;
    }

    // The part common to area and target orders. The team is the receiver's own, but as later
    // receivers reuse the first one's goal, it is the first receiver's team that ends up in a
    // newly created goal.
    MissionObjective OrderRecord(const NpcRecord& npc, std::uint8_t kind) const
    {
        MissionObjective record;
        record.team = npc.teamId;
        record.kind = kind;
        record.code = goal_;
        record.rank = OrderRank;
        return record;
    }

    AiMessagePtr AreaGoalOrder(const NpcRecord& npc)
    {
        MissionObjective record = OrderRecord(npc, AreaOrderKind);
        record.room = room_;
        const bool pointGiven = HasPoint(location_);
        // A named point fills slots 0 to 2 with its coordinates as integers and leaves RoomSlot
        // alone. Without a point, slot 7 carries the room number instead; record.room is set
        // either way.
        if (pointGiven) {
            record.parameters[0] = TruncToInt(location_.x);
            record.parameters[1] = TruncToInt(location_.y);
            record.parameters[2] = TruncToInt(location_.z);
        } else {
            record.parameters[RoomSlot] = room_;
        }
        TaskRecord* task = SharedGoalTask(record, CodeOf(NpcTask::Objectives), &GoalPlanner::CreateAreaGoal);
        // Tested before the task, because a goal may have been created even though its task wasn't
        // found. The order needs only the goal id; a missing task merely skips the used count.
        if (sharedGoal_ == 0)
            return nullptr;
        if (pointGiven && task) {
            const std::scoped_lock world(registry_.WorldLock());
            task->usedCount = PointUsedCount;
        }
        return vocabulary_.GoalTaskOrder(npc.characterId, sharedGoal_);
    }

    // The targets' target numbers, one slot each while slots are left; targets that are not
    // enabled NPCs (objects, strangers) have none.
    AiMessagePtr TargetGoalOrder(const NpcRecord& npc)
    {
        MissionObjective record = OrderRecord(npc, TargetOrderKind);
        std::size_t slot = 0;
        for (const std::int32_t target : targets_) {
            // Targets beyond the record's capacity are left out, which keeps the writes within the
            // array.
            if (slot == record.parameters.size())
                break;
            if (const NpcRecord* named = registry_.Find(target, true)) {
                const std::scoped_lock world(registry_.WorldLock());
                // The slot advances only for targets that are found, so the numbers stay packed:
                // an object followed by an NPC numbered 504 puts 504 in slot 0.
                record.parameters[slot++] = named->objectNumber;
            }
        }
        // The returned task isn't needed here; the call matters because it sets sharedGoal_.
        SharedGoalTask(record, CodeOf(NpcTask::Targets), &GoalPlanner::CreateTargetGoal);
        if (sharedGoal_ == 0)
            return nullptr;
        return vocabulary_.GoalTaskOrder(npc.characterId, sharedGoal_);
    }

    // The first receiver finds a goal of the code whose parameter task matches the record, or
    // creates one; every later receiver shares that goal.
    using CreateGoal = std::int32_t (GoalPlanner::*)(std::int32_t, const MissionObjective&);
    TaskRecord* SharedGoalTask(const MissionObjective& record, std::int32_t taskCode, CreateGoal create)
    {
        // While sharedGoal_ is 0 the planner searches by goal code and record. Afterwards the task
        // is fetched by goal id alone, so later receivers join without their own record being
        // compared.
        TaskRecord* task = sharedGoal_ == 0 ? context_.planner.FindGoalWithTask(goal_, taskCode, record)
                                            : context_.tasks.Find(sharedGoal_, taskCode);
        if (task) {
            sharedGoal_ = task->goalId;
            return task;
        }
        // The creator is passed as a member pointer, which lets area and target goals share this
        // logic. A result of 0 means that no goal was made, and the next receiver will then search
        // again.
        sharedGoal_ = (context_.planner.*create)(goal_, record);
        return sharedGoal_ == 0 ? nullptr : context_.tasks.Find(sharedGoal_, taskCode);
    }

    AIVocabulary& vocabulary_;
    AIContext& context_;
    NpcRegistry& registry_;
    const VoiceMessage& message_;

    // Untagged words waiting for the next tagged one, already joined by spaces.
    std::string pending_;
    // Also the switch in AddNamed between addressing a character and making it a target, so it
    // must be set as soon as an order word is met.
    bool orderNamed_ = false;
    bool receiversNamed_ = false;
    bool objectNamed_ = false;
    std::int32_t command_ = 0;
    std::int32_t goal_ = 0;
    std::int32_t parameter_ = 0;
    // Points to the registry's own record and is not owned here.
    NpcRecord* speaker_ = nullptr;
    // Character ids in the order named, without removing duplicates.
    std::vector<std::int32_t> receivers_;
    // Holds character ids and the codes of ThingWords side by side.
    std::vector<std::int32_t> targets_;
    Vertex3 location_ = kUnsetPoint;
    std::int32_t room_ = 0;
    // Zero until the first receiver's goal is found or created, then shared by the rest of the
    // phrase.
    std::int32_t sharedGoal_ = 0;
};

} // namespace

// Null means either that Init has not run or that the phrase was incomplete. The caller owns the
// returned list, and nothing is sent from here.
std::unique_ptr<LockedMessageList> AIVocabulary::ParsePhrase(const VoiceMessage& message)
{
    if (!context_)
        return nullptr;
    return PhraseParser(*this, *context_, message).Parse();
}
