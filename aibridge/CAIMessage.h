#pragma once
// The messages between the game and the AI library, both directions, declared once for both
// binaries. A message is a heap object of one class per type id; ownership passes with the call
// that hands it over, and the receiver frees it through its virtual destructor once it has taken
// what it needs, whether it acted on it or not. Receivers tell the classes apart by GetType and
// static_cast, never by RTTI across the two binaries, and hold what they receive in an
// AiMessagePtr, whose deleter leaves the AI library's static crash report alone.
//
// A message owns its snapshots, strings and records and frees them with itself; a receiver that
// keeps a value copies or moves it out first. Times are game-clock milliseconds. Both binaries
// share the process heap, so either side may free what the other made.
#include "aibridge/GameObjInfo.h"
#include "core/Color4.h"
#include "core/Vertex3.h"
#include "objects/CharacterInfo.h"
#include "objects/Mover.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CAIMessage {
public:
    virtual ~CAIMessage();

    CAIMessage(const CAIMessage&) = delete;
    CAIMessage& operator=(const CAIMessage&) = delete;

    virtual std::int32_t GetType() const = 0;

    // When the reported thing happened, or when the ordered thing is to happen.
    std::int32_t time;

protected:
    explicit CAIMessage(std::int32_t timeMs) : time(timeMs) { }
};

// Frees a received message, except the crash report (type 200), which its sender keeps.
struct AiMessageDeleter {
    void operator()(CAIMessage* message) const;
};
using AiMessagePtr = std::unique_ptr<CAIMessage, AiMessageDeleter>;

template <class T, class... Args> std::unique_ptr<T, AiMessageDeleter> MakeAiMessage(Args&&... args)
{
    return std::unique_ptr<T, AiMessageDeleter>(new T(std::forward<Args>(args)...));
}

// ---- game to AI library ----

// The sight pass: the observer (the troop whose sight set changed) sees, or lost, the seen object.
class PlayerVisibleMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 1;
    PlayerVisibleMessage(std::int32_t timeMs, bool visible, std::int32_t seenId, std::int32_t observerId)
        : CAIMessage(timeMs), visible(visible), seenId(seenId), observerId(observerId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    bool visible;
    std::int32_t seenId;
    std::int32_t observerId;
};

class ArrivedMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 6;
    ArrivedMessage(std::int32_t timeMs, std::int32_t characterId, const Vertex3& position)
        : CAIMessage(timeMs), characterId(characterId), position(position)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t characterId;
    Vertex3 position;
};

// Two objects and their snapshots (either may be null): a blocked move, a touch between troops
// of other teams, a pair of the sight pass.
class ObjectPairMessage : public CAIMessage {
public:
    std::int32_t id;
    std::int32_t otherId;
    ObjInfoPtr info;
    ObjInfoPtr otherInfo;

protected:
    ObjectPairMessage(std::int32_t timeMs, std::int32_t id, std::int32_t otherId, ObjInfoPtr info, ObjInfoPtr otherInfo)
        : CAIMessage(timeMs), id(id), otherId(otherId), info(std::move(info)), otherInfo(std::move(otherInfo))
    {
    }
};

// Shots passed near the character, fired by the other; the game sends none.
class ShotAtMessage final : public ObjectPairMessage {
public:
    static constexpr std::int32_t Type = 3;
    ShotAtMessage(std::int32_t timeMs, std::int32_t characterId, std::int32_t shooterId)
        : ObjectPairMessage(timeMs, characterId, shooterId, nullptr, nullptr)
    {
    }
    std::int32_t GetType() const override { return Type; }
};

// The other character spotted the first; the game sends none.
class SpottedMessage final : public ObjectPairMessage {
public:
    static constexpr std::int32_t Type = 4;
    SpottedMessage(std::int32_t timeMs, std::int32_t seenId, std::int32_t observerId)
        : ObjectPairMessage(timeMs, seenId, observerId, nullptr, nullptr)
    {
    }
    std::int32_t GetType() const override { return Type; }
};

// The character's move is blocked by the other object.
class BlockedMessage final : public ObjectPairMessage {
public:
    static constexpr std::int32_t Type = 7;
    BlockedMessage(std::int32_t timeMs, std::int32_t characterId, std::int32_t otherId, ObjInfoPtr character,
                   ObjInfoPtr other)
        : ObjectPairMessage(timeMs, characterId, otherId, std::move(character), std::move(other))
    {
    }
    std::int32_t GetType() const override { return Type; }
};

class KilledMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 8;
    KilledMessage(std::int32_t timeMs, std::int32_t victimId, std::int32_t killerId)
        : CAIMessage(timeMs), victimId(victimId), killerId(killerId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t victimId;
    std::int32_t killerId;
};

class DamagedMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 9;
    DamagedMessage(std::int32_t timeMs, std::int32_t characterId, std::int32_t damage, std::int32_t sourceId)
        : CAIMessage(timeMs), characterId(characterId), damage(damage), sourceId(sourceId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t characterId;
    std::int32_t damage;
    std::int32_t reserved = 0;
    std::int32_t sourceId;
};

// An object entered the world.
class CreateMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 11;
    CreateMessage(std::int32_t timeMs, std::int32_t aiId, std::int32_t objectId, ObjInfoPtr info)
        : CAIMessage(timeMs), aiId(aiId), objectId(objectId), info(std::move(info))
    {
    }
    std::int32_t GetType() const override { return Type; }

    // The id the AI gave the object in its create order; -1 for objects it did not ask for.
    std::int32_t aiId;
    std::int32_t objectId;
    ObjInfoPtr info;
};

// Enough navigation-node deletions are queued for the AI to let the game perform them.
class DeleteNodesMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 12;
    explicit DeleteNodesMessage(std::int32_t timeMs) : CAIMessage(timeMs) { }
    std::int32_t GetType() const override { return Type; }
};

// A name of at most 255 bytes in a fixed, zero-ended buffer; a longer one is cut.
class NamedMessage : public CAIMessage {
public:
    static constexpr std::size_t NameCapacity = 256;

    std::string_view Name() const { return name; }

    char name[NameCapacity] = {};

protected:
    NamedMessage(std::int32_t timeMs, std::string_view text);
};

// The mission's name.
class MissionStartMessage final : public NamedMessage {
public:
    static constexpr std::int32_t Type = 35;
    MissionStartMessage(std::int32_t timeMs, std::string_view missionName) : NamedMessage(timeMs, missionName) { }
    std::int32_t GetType() const override { return Type; }
};

// The level file's name.
class MissionEndMessage final : public NamedMessage {
public:
    static constexpr std::int32_t Type = 36;
    MissionEndMessage(std::int32_t timeMs, std::string_view levelFile) : NamedMessage(timeMs, levelFile) { }
    std::int32_t GetType() const override { return Type; }
};

// Play runs (or resumes), or pauses.
class TimeToggleMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 37;
    TimeToggleMessage(std::int32_t timeMs, bool running) : CAIMessage(timeMs), running(running) { }
    std::int32_t GetType() const override { return Type; }

    bool running;
};

// The character's health fell below 20.
class BrokenMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 38;
    BrokenMessage(std::int32_t timeMs, std::int32_t characterId, std::int32_t secondId)
        : CAIMessage(timeMs), characterId(characterId), secondId(secondId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t characterId;
    std::int32_t secondId;
};

// The answer to a rally: the character's record as it now stands.
class StatusMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 39;
    StatusMessage(std::int32_t timeMs, std::int32_t characterId, const CharacterInfo& character)
        : CAIMessage(timeMs), characterId(characterId), character(character)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t characterId;
    CharacterInfo character;
    std::int32_t valid = 1;
};

// A troop touched a troop of another team.
class TroopContactMessage final : public ObjectPairMessage {
public:
    static constexpr std::int32_t Type = 40;
    TroopContactMessage(std::int32_t timeMs, std::int32_t troopId, std::int32_t otherTroopId, ObjInfoPtr troop,
                        ObjInfoPtr otherTroop)
        : ObjectPairMessage(timeMs, troopId, otherTroopId, std::move(troop), std::move(otherTroop))
    {
    }
    std::int32_t GetType() const override { return Type; }
};

class TroopHitInfoMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 41;
    TroopHitInfoMessage(std::int32_t timeMs, std::int32_t troopId, ObjInfoPtr hitTroop)
        : CAIMessage(timeMs), troopId(troopId), hitTroop(std::move(hitTroop))
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t troopId;
    ObjInfoPtr hitTroop;
};

class SightPairMessage final : public ObjectPairMessage {
public:
    static constexpr std::int32_t Type = 42;
    SightPairMessage(std::int32_t timeMs, std::int32_t id, std::int32_t otherId, ObjInfoPtr info, ObjInfoPtr otherInfo)
        : ObjectPairMessage(timeMs, id, otherId, std::move(info), std::move(otherInfo))
    {
    }
    std::int32_t GetType() const override { return Type; }
};

// One recognised word of a spoken phrase.
struct VoiceWord {
    std::string word;
    std::string annotation;
    std::int32_t value = 0;
    // 0, 1 or 2, as the recogniser sets it.
    std::int32_t kind = 0;
};

// A recognised phrase.
class VoiceMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 145;
    VoiceMessage(std::int32_t timeMs, std::vector<VoiceWord> words, bool doubtful, std::int32_t speakerId)
        : CAIMessage(timeMs), words(std::move(words)), doubtful(doubtful), speakerId(speakerId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t WordCount() const { return static_cast<std::int32_t>(words.size()); }

    std::vector<VoiceWord> words;
    // The recogniser doubted the phrase.
    bool doubtful;
    // The player's troop.
    std::int32_t speakerId;
};

// ---- AI library to game ----

// Every order for one NPC: the source word, always 10 and read by no one, then the NPC's id.
class AiCommandMessage : public CAIMessage {
public:
    static constexpr std::int32_t AiSource = 10;

    std::int32_t source = AiSource;
    std::int32_t npcId;

protected:
    AiCommandMessage(std::int32_t timeMs, std::int32_t npcId) : CAIMessage(timeMs), npcId(npcId) { }
};

class MoveCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 100;
    MoveCmdMessage(std::int32_t timeMs, std::int32_t npcId, const Vertex3& target, std::int32_t gait)
        : AiCommandMessage(timeMs, npcId), target(target), gait(gait)
    {
    }
    std::int32_t GetType() const override { return Type; }

    Vertex3 target;
    // The movement mode asked for (2 from a spoken order).
    std::int32_t gait;
};

class ShootCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 103;
    ShootCmdMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t targetId)
        : AiCommandMessage(timeMs, npcId), targetId(targetId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t targetId;
};

class StanceCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 104;
    StanceCmdMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t stance)
        : AiCommandMessage(timeMs, npcId), stance(stance)
    {
    }
    std::int32_t GetType() const override { return Type; }

    // 1 stand, 2 kneel, 3 prone, 4 fly.
    std::int32_t stance;
};

// The AI's own formation order (internal).
class FormationCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 105;
    FormationCmdMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t formation)
        : AiCommandMessage(timeMs, npcId), formation(formation)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t formation;
};

// A formation member's step towards its slot; the game only looks the object up.
class ObjectPokeMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 106;
    ObjectPokeMessage(std::int32_t timeMs, std::int32_t npcId, const Vertex3& point, std::int32_t value)
        : AiCommandMessage(timeMs, npcId), point(point), value(value)
    {
    }
    std::int32_t GetType() const override { return Type; }

    Vertex3 point;
    // The NPC's move state.
    std::int32_t value;
};

class RallyCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 113;
    RallyCmdMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t ralliedId)
        : AiCommandMessage(timeMs, npcId), ralliedId(ralliedId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t ralliedId;
};

// The goal step of another NPC (internal; the game does not handle it).
class RepairCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 117;
    RepairCmdMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t goalStepId)
        : AiCommandMessage(timeMs, npcId), goalStepId(goalStepId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    // The NPC whose goal step runs.
    std::int32_t goalStepId;
};

// What a timed callback gets back: the AI's context and one or two values. Made by the AI
// library, freed with delete by whichever side ends up holding it.
struct AiCallbackRecord {
    void* context = nullptr;
    std::int32_t first = 0;
    std::int32_t second = 0;
    // Tells a periodic job that a newer one has replaced it.
    std::uint32_t generation = 0;
};
// Runs on the game thread at the call time and takes the record over.
using AiCallbackFunction = void (*)(std::unique_ptr<AiCallbackRecord> argument, std::int32_t timeMs);

// Run an AI function on the game thread at the call time. The record stays with the message until
// the receiver takes it.
class RequestCallbackMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 120;
    RequestCallbackMessage(std::int32_t timeMs, std::int32_t callTime, std::unique_ptr<AiCallbackRecord> argument,
                           AiCallbackFunction function)
        : CAIMessage(timeMs), callTime(callTime), argument(std::move(argument)), function(function)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t callTime;
    std::unique_ptr<AiCallbackRecord> argument;
    AiCallbackFunction function;
};

// An AI order of its own (internal): an order type, its caller and a point. Some orders carry a
// goal id or a task mode in the point's x, as a float; the game never reads this message.
class CallCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 141;
    CallCmdMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t subCode, std::int32_t callerId,
                   const Vertex3& point = {})
        : AiCommandMessage(timeMs, npcId), subCode(subCode), callerId(callerId), point(point)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t subCode;
    std::int32_t callerId;
    Vertex3 point;
};

// Spawn a troop from the roster.
class CreateCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 143;
    CreateCmdMessage(std::int32_t timeMs, std::int32_t npcId, const Mover& placement, std::string firstName,
                     std::int32_t firstValue, std::string rosterName, std::int32_t insertionFlags, std::int32_t team,
                     std::int32_t squad, std::string thirdName, std::string fourthName, std::int32_t controlValue)
        : AiCommandMessage(timeMs, npcId), placement(placement), firstName(std::move(firstName)),
          firstValue(firstValue), rosterName(std::move(rosterName)), insertionFlags(insertionFlags), team(team),
          squad(squad), thirdName(std::move(thirdName)), fourthName(std::move(fourthName)), controlValue(controlValue)
    {
    }
    std::int32_t GetType() const override { return Type; }

    // Its room field names the room.
    Mover placement;
    std::string firstName;
    std::int32_t firstValue;
    std::string rosterName;
    std::int32_t insertionFlags;
    std::int32_t team;
    std::int32_t squad;
    std::string thirdName;
    std::string fourthName;
    // Kept by the new troop; the game reports the insertion of an object whose value is not 0.
    std::int32_t controlValue;
};

// A goal and task for one NPC (internal).
class GoalTaskCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 144;
    GoalTaskCmdMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t goalId, std::int32_t taskCode)
        : AiCommandMessage(timeMs, npcId), goalId(goalId), taskCode(taskCode)
    {
    }
    std::int32_t GetType() const override { return Type; }

    // An entry of the mission's goal table.
    std::int32_t goalId;
    std::int32_t taskCode;
};

// Something said: a message line, speech or sounds.
class TalkCmdMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 146;
    TalkCmdMessage(std::int32_t timeMs, std::string displayText, std::string spokenText, const Color4& colour,
                   std::int32_t displayTimeMs, std::string firstSound, std::string secondSound)
        : CAIMessage(timeMs), displayText(std::move(displayText)), spokenText(std::move(spokenText)), colour(colour),
          displayTimeMs(displayTimeMs), firstSound(std::move(firstSound)), secondSound(std::move(secondSound))
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::string displayText;
    std::string spokenText;
    Color4 colour;
    std::int32_t displayTimeMs;
    std::string firstSound;
    std::string secondSound;
};

// What the AI thread waits on while the game thread performs the queued node deletions. Owned by
// the waiting side.
class AiSignal {
public:
    void Set();
    // True when the signal came within the time-out; a wait that succeeds clears it again.
    bool Wait(std::int32_t timeoutMs);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

class DeleteNodesCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 147;
    DeleteNodesCmdMessage(std::int32_t timeMs, AiSignal* done) : AiCommandMessage(timeMs, 0), done(done) { }
    std::int32_t GetType() const override { return Type; }

    // Set once the deletions are done; not owned.
    AiSignal* done;
};

class DefendCmdMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 148;
    DefendCmdMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t attackerId)
        : AiCommandMessage(timeMs, npcId), attackerId(attackerId)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t attackerId;
};

class ChangeTeamMessage final : public AiCommandMessage {
public:
    static constexpr std::int32_t Type = 149;
    ChangeTeamMessage(std::int32_t timeMs, std::int32_t npcId, std::int32_t team, std::int32_t squad)
        : AiCommandMessage(timeMs, npcId), team(team), squad(squad)
    {
    }
    std::int32_t GetType() const override { return Type; }

    std::int32_t team;
    std::int32_t squad;
    std::int32_t reserved = 0;
};

// The AI thread's crash report. The AI library keeps one static instance, fills its text when its
// thread catches an error and sends it again and again: no receiver frees it. Its time stays 0.
class AiCrashMessage final : public CAIMessage {
public:
    static constexpr std::int32_t Type = 200;
    static constexpr std::size_t TextCapacity = 256;

    AiCrashMessage() : CAIMessage(0) { }
    std::int32_t GetType() const override { return Type; }

    // Keeps the first 255 bytes.
    void SetText(std::string_view message);
    std::string_view Text() const { return text; }

    char text[TextCapacity] = {};
};
