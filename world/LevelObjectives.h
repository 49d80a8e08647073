#pragma once
// A level's objectives: a small rule system read from the level's statistics file ("KAF"). Actions,
// numbered from 1, count the messages they get; an enabled action whose counter has reached its
// needed count fires its triggers, each of which, after its delay, wins, loses or ends the level,
// shows a text, opens a HUD screen, or sends a message to every object and action carrying a
// target id. Game thread only.
//
// Statistics file: [Stats] ActionCount; per action a section named by its number with Triggers,
// Auto, TargetID, Count and Trigger1..Trigger<Triggers>, each "code value delay-seconds text", the
// numbers read as reals and truncated (held in the int32 range), the text ending at a ';' or '"'.
#include "core/BlockTypes.h"
#include "core/GameObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IniFile;
class Level;
class WorldContext;

// What a trigger does, by its code; any other code is a target id.
namespace ActionCode {
inline constexpr std::int32_t Win = 9000;
inline constexpr std::int32_t Lose = 9001;
inline constexpr std::int32_t ShowText = 9010;
inline constexpr std::int32_t OpenScreen = 9020;
inline constexpr std::int32_t EndLevel = 9999;
} // namespace ActionCode

// What an action does with a message's type.
namespace ActionMessage {
inline constexpr std::int32_t Go = 0;
inline constexpr std::int32_t Disable = 1;
inline constexpr std::int32_t Enable = 2;
inline constexpr std::int32_t CountUp = 3;
} // namespace ActionMessage

struct LevelTrigger {
    // More actions or triggers than this in a file is an error, not a reason to allocate.
    static constexpr std::int32_t MaxCount = 4096;

    // The value of a "Trigger%d" key: none when the code does not parse; a value or delay that
    // does not parse is 0; the delay is in seconds.
    static std::optional<LevelTrigger> Parse(const std::string& text);

    // Posts its ActionEvent on the game-time queue at time + delay.
    void Fire(WorldContext& world, std::int32_t timeMs, std::int32_t target) const;

    std::int32_t code = 0;
    std::int32_t value = 0;
    std::string text;
    std::int32_t delayMs = 0;
};

class LevelAction final : public ActiveObjectBase {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::LevelAction;

    // Section `number` of the file; registers itself on the level's target list. fileName only
    // serves messages.
    LevelAction(WorldContext& world, Level& level, const IniFile& file, const std::string& fileName,
                std::int32_t number);
    ~LevelAction() override;
    LevelAction(const LevelAction&) = delete;
    LevelAction& operator=(const LevelAction&) = delete;

    // Actions live in ActiveObjectPool like the objects they sit among on the target list.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    void Dump(std::ostream&) const override { }
    void Write(std::ostream&) const override { }
    std::int32_t TypeId() const override { return BlockTypeId; }

    // Type 1 disables, 2 enables, 3 counts up and goes on as 0; 0 fires every trigger in order when
    // enabled and the counter has reached the needed count (it is not reset). target: the id of
    // the object concerned (0 for none), passed on. True.
    bool OnEvent(AppContext& app, std::int32_t timeMs, std::int32_t type, std::int32_t target) override;

    bool Auto() const { return auto_; }
    std::int32_t Counter() const { return counter_; }
    std::int32_t NeededCount() const { return needed_; }
    const std::vector<LevelTrigger>& Triggers() const { return triggers_; }

private:
    WorldContext& world_;
    Level& level_;
    std::vector<LevelTrigger> triggers_;
    std::int32_t needed_ = 0;
    std::int32_t counter_ = 0;
    bool enabled_ = true;
    bool auto_ = false;
};

// A designer's text: a HUD line for ten seconds in yellow.
void ShowDesignerText(WorldContext& world, const std::string& text);
// The same, only with the ActionDebug preference.
void ShowActionDebug(WorldContext& world, const std::string& text);
// Hands type 0 and the target to the level's action of that number (or wins, loses, ends); false
// without a level, without objectives or for a number that names nothing.
bool RunLevelAction(WorldContext& world, std::int32_t timeMs, std::int32_t action, std::int32_t target);

class LevelObjectives {
public:
    // Every action of the file; none when ActionCount is 0 or less. name only serves messages.
    LevelObjectives(WorldContext& world, Level& level, const IniFile& file, const std::string& name);
    // The actions leave the level's target list as they go.
    ~LevelObjectives();
    LevelObjectives(const LevelObjectives&) = delete;
    LevelObjectives& operator=(const LevelObjectives&) = delete;

    // 9000 wins, 9001 loses, 9999 ends the level; 1..ActionCount hands the type to that action.
    // False for any other number.
    bool RunAction(std::int32_t timeMs, std::int32_t action, std::int32_t type, std::int32_t target);
    // Every Auto action gets type 0; returns the action count.
    std::int32_t RunAutoActions(std::int32_t timeMs);

    std::int32_t ActionCount() const { return static_cast<std::int32_t>(actions_.size()); }
    // 1-based; null outside 1..ActionCount.
    LevelAction* GetAction(std::int32_t number) const;

private:
    WorldContext& world_;
    Level& level_;
    std::vector<std::unique_ptr<LevelAction>> actions_;
};
