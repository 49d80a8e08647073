/*
 * Turns a statistics file into numbered actions and runs them. Each LevelAction parses its
 * triggers from text and joins the level's target list, so it can be reached by number through
 * RunAction or by TargetID through the level's SendToTargets. Both ways end in OnEvent, which
 * switches, counts or fires. Firing carries nothing out on the spot: it posts an ActionEvent for
 * each trigger to the game-time queue, due after that trigger's delay.
 */
#include "world/LevelObjectives.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/ObjectPool.h"
#include "core/Preferences.h"
#include "core/TextFormat.h"
#include "core/TimeMath.h"
#include "world/ActionEvent.h"
#include "world/Level.h"
#include "world/WorldContext.h"

#include <limits>
#include <string_view>

namespace {

// Designer texts: yellow, for ten seconds.
constexpr Color4 DebugColour{1.0f, 1.0f, 0.0f, -1.0f};
constexpr std::int32_t DebugTimeMs = 10000;

// A count the file gives for what it lists: above the limit it is refused, not allocated.
std::int32_t CheckedCount(std::int32_t count, const char* key, const std::string& name)
{
    // Only the upper limit is checked. A negative count passes and lists nothing, since the loops
    // over it start at 1.
    if (count > LevelTrigger::MaxCount)
        throw KivError(FormatText("%s: %s %d is more than %d.", name.c_str(), key, count, LevelTrigger::MaxCount));
    return count;
}

} // namespace

void ShowDesignerText(WorldContext& world, const std::string& text)
{
    world.ShowMessage(text, DebugColour, DebugTimeMs);
}

void ShowActionDebug(WorldContext& world, const std::string& text)
{
    if (world.App().Prefs().misc.actionDebug)
        ShowDesignerText(world, text);
}

// False without a current level, without objectives, or for a number that names no action. True
// does not mean that triggers fired: a disabled action, or one still short of its count, also
// answers true.
bool RunLevelAction(WorldContext& world, std::int32_t timeMs, std::int32_t action, std::int32_t target)
{
    Level* level = world.CurrentLevel();
    LevelObjectives* objectives = level ? level->Objectives() : nullptr;
    return objectives && objectives->RunAction(timeMs, action, ActionMessage::Go, target);
}

// Reads "code value delay text", with the delay in seconds: "12 3 0.5 Hello; note" gives code 12,
// value 3, delayMs 500 and text "Hello". Without a leading number there is no trigger.
std::optional<LevelTrigger> LevelTrigger::Parse(const std::string& text)
{
    std::size_t pos = 0;
    float code = 0.0f;
    if (!IniFile::ScanFloat(text, pos, code))
        return std::nullopt;
    LevelTrigger trigger;
    trigger.code = SaturatingMs(code);
    // Both stay 0 when missing, so "12 3" is a trigger with value 3, no delay and no text.
    float value = 0.0f;
    float delaySeconds = 0.0f;
    // The numbers stop at the first that does not parse; so does the text.
    if (IniFile::ScanFloat(text, pos, value) && IniFile::ScanFloat(text, pos, delaySeconds)) {
        const std::string_view rest = std::string_view(text).substr(pos);
        const std::size_t start = rest.find_first_not_of(" \t\n\r\v\f");
        if (start != std::string_view::npos) {
            const std::string_view body = rest.substr(start);
            // The text stops before a line break, a semicolon or a double quote. When none occurs,
            // the search gives npos and substr takes everything that is left.
            trigger.text = std::string(body.substr(0, body.find_first_of("\n;\"")));
        }
    }
    trigger.value = SaturatingMs(value);
    // Scaled in single precision, so a delay like 0.1 s gives the same milliseconds as level
    // files were made with, then held in range.
    trigger.delayMs = SaturatingMs(delaySeconds * 1000.0f);
    return trigger;
}

void LevelTrigger::Fire(WorldContext& world, std::int32_t timeMs, std::int32_t target) const
{
    // A trigger with delayMs 500 fired at 2000 is due at 2500. The sum saturates, so a huge delay
    // does not wrap round to a time already past.
    world.App().GameTimeQueue().Post(SaturatingAddMs(timeMs, delayMs),
                                     std::make_unique<ActionEvent>(world, code, value, text, target));
}

LevelAction::LevelAction(WorldContext& world, Level& level, const IniFile& file, const std::string& fileName,
                         std::int32_t number)
    : world_(world), level_(level)
{
    const std::string section = std::to_string(number);
    const std::int32_t count = CheckedCount(file.GetInt(section, "Triggers", 0), "Triggers", fileName);
    auto_ = file.GetBool(section, "Auto", false);
    targetId = file.GetInt(section, "TargetID", 0);
    // Comes after the count check on purpose: a constructor that throws runs no destructor, so a
    // refused count must not leave this pointer on the list.
    level_.AddTarget(this);
    for (std::int32_t t = 1; t <= count; ++t) {
        // A missing key reads as empty, which parses to no trigger.
        if (std::optional<LevelTrigger> trigger =
                LevelTrigger::Parse(file.GetString(section, FormatText("Trigger%d", t))))
            triggers_.push_back(std::move(*trigger));
    }
    needed_ = file.GetInt(section, "Count", 0);
}

LevelAction::~LevelAction()
{
    // Pairs with AddTarget in the constructor, so the level must outlive its actions.
    level_.RemoveTarget(this);
}

void* LevelAction::operator new(std::size_t size)
{
    // make_unique comes through here too, so actions live in the shared pool; operator delete
    // hands the block back with its size.
    return ActiveObjectPool::Instance().Alloc(size);
}

void LevelAction::operator delete(void* block, std::size_t size)
{
    ActiveObjectPool::Instance().Free(block, size);
}

bool LevelAction::OnEvent(AppContext&, std::int32_t timeMs, std::int32_t type, std::int32_t target)
{
    // CountUp goes on to the firing test below, while Disable and Enable return at once, so
    // enabling does not fire by itself. Counting continues while the action is disabled.
    switch (type) {
    case ActionMessage::Disable:
        enabled_ = false;
        return true;
    case ActionMessage::Enable:
        enabled_ = true;
        return true;
    case ActionMessage::CountUp:
        if (counter_ < std::numeric_limits<std::int32_t>::max())
            ++counter_;
        ShowActionDebug(world_, FormatText("Action count incremented to %d needs %d", counter_, needed_));
        break;
    case ActionMessage::Go:
        break;
    default:
        return true;
    }
    // Starting from 0 with needed_ 3, the third CountUp fires. The counter is not reset, so each
    // later CountUp or Go fires again while the action is enabled. A needed_ of 0 lets the first
    // Go fire.
    if (enabled_ && counter_ >= needed_) {
        for (const LevelTrigger& trigger : triggers_)
            trigger.Fire(world_, timeMs, target);
    }
    return true;
}

LevelObjectives::LevelObjectives(WorldContext& world, Level& level, const IniFile& file, const std::string& name)
    : world_(world), level_(level)
{
    const std::int32_t count = CheckedCount(file.GetInt("Stats", "ActionCount", 0), "ActionCount", name);
    // Guards the cast, which would turn a negative count into an enormous size.
    if (count > 0)
        actions_.reserve(static_cast<std::size_t>(count));
    for (std::int32_t n = 1; n <= count; ++n)
        actions_.push_back(std::make_unique<LevelAction>(world_, level_, file, name, n));
}

LevelObjectives::~LevelObjectives() = default;

LevelAction* LevelObjectives::GetAction(std::int32_t number) const
{
    if (number < 1 || number > ActionCount())
        return nullptr;
    return actions_[static_cast<std::size_t>(number - 1)].get();
}

bool LevelObjectives::RunAction(std::int32_t timeMs, std::int32_t action, std::int32_t type, std::int32_t target)
{
    // The fixed codes are matched before the action numbers, so an action whose number equals one
    // of them cannot be reached here. They ignore type and target. Win and Lose set only the
    // outcome; the level ends on EndLevel.
    switch (action) {
    case ActionCode::Win:
        level_.won = true;
        ShowActionDebug(world_, "Well done! You won the level!");
        world_.OpenTopOverlay(world_.App().Prefs().misc.victoryHud);
        return true;
    case ActionCode::Lose:
        level_.won = false;
        ShowActionDebug(world_, "You lost the level!");
        return true;
    case ActionCode::EndLevel:
        ShowActionDebug(world_, level_.won ? "Level ended. You won." : "Level ended. You lost.");
        world_.EndLevel();
        return true;
    default:
        break;
    }
    LevelAction* const chosen = GetAction(action);
    return chosen && chosen->OnEvent(world_.App(), timeMs, type, target);
}

std::int32_t LevelObjectives::RunAutoActions(std::int32_t timeMs)
{
    for (const auto& action : actions_) {
        if (action->Auto())
            action->OnEvent(world_.App(), timeMs, ActionMessage::Go, 0);
    }
    // Counts all the actions, not just the Auto ones. StartObjectives compares it with 0, so its
    // first result says whether the level has any actions.
    return ActionCount();
}
