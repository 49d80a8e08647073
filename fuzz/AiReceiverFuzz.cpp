// The AI library's receiver as the game feeds it: bytes become game messages of the game's types
// about ids from a small pool (NPCs, the player, strangers, anything), with coordinates and
// healths that may be NaN, infinite or 1e8; each goes through Receive, and the controller's ticks,
// the NPC actions and the area queries run in between over a small registry. No crash, leak or
// hang, whatever the bytes.
#include "fuzz/FuzzBytes.h"
#include "tests/ai/support/FakeGame.h"

#include "ai/AIContext.h"
#include "ai/runtime/MessageReceiver.h"
#include "core/KivError.h"
#include "core/KivRand.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

class Bytes : public FuzzBytes {
public:
    using FuzzBytes::FuzzBytes;
    // Mostly a small value, sometimes one the game should never send.
    float Value()
    {
        switch (Byte() % 8) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return 1e8f;
        case 4:
            return Float();
        default:
            return static_cast<float>(static_cast<std::int8_t>(Byte()));
        }
    }
    // Mostly ids of the pool (NPCs 1 to 6, 0, a stranger, a not yet placed NPC), sometimes any.
    std::int32_t Id()
    {
        static constexpr std::int32_t Pool[] = {1, 2, 3, 4, 5, 6, 0, 99, -7};
        const std::uint8_t pick = Byte();
        return pick < 240 ? Pool[pick % std::size(Pool)] : Int();
    }
    std::int32_t Time() { return Byte() < 200 ? 1000 + static_cast<std::int8_t>(Byte()) * 8 : Int(); }
    Vertex3 Point() { return {Value(), Value(), Value()}; }
};

CharacterInfo Character(Bytes& in)
{
    CharacterInfo character;
    character.SetHealth(in.Value(), 0);
    character.morale = in.Value();
    character.stance = in.Int();
    character.moveCode = in.Byte() % 9;
    character.team = in.Int();
    return character;
}

Mover MoverOf(Bytes& in)
{
    Mover mover;
    mover.room = in.Byte() % 5;
    mover.SetTranslation(in.Point());
    mover.velocity = in.Point();
    mover.startTime = in.Time();
    return mover;
}

// A snapshot: none, a plain one, or a troop's.
ObjInfoPtr Snapshot(Bytes& in)
{
    switch (in.Byte() % 3) {
    case 0:
        return nullptr;
    case 1:
        return std::make_unique<GameObjInfo>(in.Time(), in.Value(), in.Value(), MoverOf(in), 31, in.Id());
    default:
        return std::make_unique<TroopObjInfo>(in.Time(), in.Value(), in.Value(), MoverOf(in), 31, in.Id(),
                                              Character(in), WeaponSummary());
    }
}

// A message of a type no message class carries (2 and 5), or that the receiver and the controller
// take without reading: a type is always sent with its own class, so a counted message must not
// claim the type of one that is read.
AiMessagePtr Unread(Bytes& in, LiveCount& counted, std::int32_t time)
{
    static constexpr std::int32_t Types[] = {0, 2, 5, 10, 13, 30, 31, 34, 99, 200000};
    return Counted(counted, Types[in.Byte() % std::size(Types)], time);
}

AiMessagePtr MakeMessage(Bytes& in, LiveCount& counted)
{
    const std::int32_t time = in.Time();
    switch (in.Byte() % 20) {
    case 0:
        return MakeAiMessage<PlayerVisibleMessage>(time, in.Byte() % 2 != 0, in.Id(), in.Id());
    case 1:
        return MakeAiMessage<ArrivedMessage>(time, in.Id(), in.Point());
    case 2:
        return MakeAiMessage<BlockedMessage>(time, in.Id(), in.Id(), Snapshot(in), Snapshot(in));
    case 3:
        return MakeAiMessage<KilledMessage>(time, in.Id(), in.Id());
    case 4:
        return MakeAiMessage<DamagedMessage>(time, in.Id(), in.Int(), in.Id());
    case 5:
        return MakeAiMessage<CreateMessage>(time, in.Id(), in.Id(), Snapshot(in));
    case 6:
        return MakeAiMessage<DeleteNodesMessage>(time);
    case 7:
        return MakeAiMessage<MissionStartMessage>(time, "Demo.lev");
    case 8:
        return MakeAiMessage<TimeToggleMessage>(time, in.Byte() % 4 != 0);
    case 9:
        return MakeAiMessage<BrokenMessage>(time, in.Id(), in.Id());
    case 10:
        return MakeAiMessage<StatusMessage>(time, in.Id(), Character(in));
    case 11:
        return MakeAiMessage<TroopContactMessage>(time, in.Id(), in.Id(), Snapshot(in), Snapshot(in));
    case 12:
        return MakeAiMessage<TroopHitInfoMessage>(time, in.Id(), Snapshot(in));
    case 13:
        return MakeAiMessage<SightPairMessage>(time, in.Id(), in.Id(), Snapshot(in), Snapshot(in));
    case 14:
        return MakeAiMessage<VoiceMessage>(time, std::vector<VoiceWord>{{"go", "", in.Int(), in.Byte() % 3}},
                                           in.Byte() % 2 != 0, in.Id());
    case 15:
        // Rarely: the mission ends (no AI thread: the reset runs at once).
        if (in.Byte() < 16)
            return MakeAiMessage<MissionEndMessage>(time, "Demo.lev");
        return Unread(in, counted, time);
    case 16:
        return MakeAiMessage<ShotAtMessage>(time, in.Id(), in.Id());
    case 17:
        return MakeAiMessage<SpottedMessage>(time, in.Id(), in.Id());
    default:
        return Unread(in, counted, time);
    }
}

// Six NPCs of two teams (and one of team 0) in rooms 1 and 2, each with an area and a target
// list; the game knows the first four, two of them as troops.
struct World {
    explicit World(Bytes& in)
    {
        game.AddNode(1, {0.0f, 0.0f, 0.0f});
        game.AddNode(1, {10.0f, 0.0f, 0.0f});
        game.AddNode(2, {5.0f, 5.0f, 0.0f});
        for (std::int32_t id = 1; id <= 6; ++id) {
            auto npc = std::make_unique<NpcRecord>();
            npc->characterId = id;
            npc->teamId = id == 6 ? 0 : (id % 2 == 0 ? 50 : 100);
            npc->squadId = static_cast<std::uint8_t>(1 + id % 2);
            npc->control = static_cast<std::uint8_t>(in.Byte() % 3);
            npc->health = in.Byte();
            npc->classId = in.Byte() % 21;
            npc->rangeValue = in.Int();
            npc->radius = in.Value();
            npc->halfHeight = in.Value();
            npc->room = 1 + id % 2;
            npc->position = in.Point();
            npc->goal = 30 + id % 2;
            npc->task = in.Byte() % 40;
            npc->wakeTime = in.Time();
            npc->flags = in.Byte() % 4 == 0 ? static_cast<std::uint32_t>(in.Int()) : 0u;
            auto area = std::make_unique<TaskRecord>(21, npc->goal, in.Byte() % 8, 20);
            for (std::int32_t i = 0; i < 20; ++i)
                area->SetParam(i, in.Byte() < 128 ? static_cast<std::int8_t>(in.Byte()) : in.Int());
            npc->taskList.Insert(std::move(area));
            auto targets = std::make_unique<TaskRecord>(22, npc->goal, in.Byte() % 4, 3);
            targets->SetParam(0, in.Id());
            npc->taskList.Insert(std::move(targets));
            context->registry.Insert(std::move(npc));
            if (id <= 4) {
                const Vertex3 at = in.Point();
                game.AddTroop(id, {1 + id % 2, at, id <= 2 ? TroopObjInfo::Kind : GameObjInfo::Kind, Character(in)});
            }
            game.SetVisible(id, 1 + (id + 1) % 6, true);
        }
        context->goals.AddGoal(50, 30, static_cast<std::uint8_t>(199 + in.Byte() % 20), in.Byte() % 2 ? 31 : 0);
        context->goals.AddGoal(100, 31, static_cast<std::uint8_t>(199 + in.Byte() % 20), 0);
    }

    FakeGame game;
    std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
};

// One NPC action or query on an NPC of the pool, when it is one.
void Act(World& world, Bytes& in)
{
    MessageReceiver& receiver = world.context->receiver;
    const std::uint8_t what = in.Byte();
    NpcRecord* npc = world.context->registry.Find(in.Id());
    switch (what % 12) {
    case 0:
        world.game.AdvanceClock(in.Byte() * 8);
        return;
    case 1:
        receiver.RefreshNpcById(in.Id());
        return;
    case 2:
        receiver.exactArrival = !receiver.exactArrival;
        return;
    default:
        break;
    }
    if (!npc)
        return;
    switch (what % 12) {
    case 3:
        receiver.SendMoveCommand(*npc, in.Point());
        break;
    case 4:
        receiver.RequestCallback(*npc, in.Time());
        break;
    case 5:
        receiver.CheckEscortArrivals(*npc);
        break;
    case 6:
        receiver.MarkRoomKnownBySquad(*npc);
        world.context->controller.InitKnownRooms(*npc);
        break;
    case 7:
        receiver.AskSquadmateToTakeAlong(*npc);
        break;
    case 8: {
        Vertex3 point;
        std::int32_t room = 0;
        receiver.IsInObjectiveArea(*npc, point, room);
        receiver.IsGroupInObjectiveArea(*npc);
        break;
    }
    case 9:
        receiver.IsObjectiveAreaClear(*npc);
        receiver.FindNearestVisibleEnemy(*npc);
        break;
    case 10:
        receiver.SendStance(*npc, in.Int());
        break;
    default:
        receiver.OnCallback(npc->characterId, in.Time());
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The arrival's defend order draws from this thread's sequence: the same bytes, the same run.
    KivSeedRand(1);
    Bytes in(data, size);
    LiveCount counted;
    World world(in);
    for (int steps = 0; steps < 96 && !in.Empty(); ++steps) {
        switch (in.Byte() % 4) {
        case 0:
            // A mission start without its files fails as the AI thread's top level would see it.
            try {
                world.context->controller.Tick();
            } catch (const KivError&) {
            }
            break;
        case 1:
            Act(world, in);
            break;
        default:
            world.context->receiver.Receive(MakeMessage(in, counted));
            break;
        }
    }
    world.context->queue.Clear();
    return 0;
}
