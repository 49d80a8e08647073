// The controller over the demo mission (data/, on the demo level's nets through the fake game):
// bytes become messages of every type the controller's tick takes (1 to 9, 11, 12, 35, 36, 38,
// 39, 117, 141, 144, 145) about ids from a small pool (the mission's ids before and after their
// placement, the lead's target number, strangers), with points that may be NaN, infinite, 1e8
// or 1e30, and any sub-code, goal id and task. Each is pushed on the AI's queue as the receiver
// and the AI's own orders put it there, or handed to the receiver as the game sends it; ticks and
// clock moves (timed callbacks, the autopilot's walks and arrivals) run in between. The mission
// may hold a second side (two guards in the office), or goals that give every task, and its NPCs
// may be placed first or by the bytes. No crash, leak or hang, whatever the bytes: a run that
// ticks past a cap far beyond any finite chain of follow-up orders never drains its queue, and
// aborts.
#include "fuzz/FuzzBytes.h"
#include "fuzz/ScratchFolder.h"
#include "tests/ai/DemoNets.h"
#include "tests/ai/support/DemoPlay.h"
#include "tests/ai/support/FakeGame.h"
#include "tests/ai/support/SpokenPhrase.h"

#include "ai/AIContext.h"
#include "ai/runtime/MissionFiles.h"
#include "core/KivError.h"
#include "core/KivRand.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Ticks one run may take; the inputs' messages and their follow-up orders take a few hundred.
constexpr int TickCap = 20000;
// The game's ids of the placed troops: this plus the order of their spawn orders.
constexpr std::int32_t FirstObject = 100;
// The lead's target number, which the squad escorts.
constexpr std::int32_t LeadTarget = 901;

// The demo's mission with goals that give every task: Blue attacks the corridor and the office
// (bounding, overwatch) and captures a guard; Red holds the office, hunts the lead, flees to the
// hall (flocking), delays (ambush, hit-and-run) and changes side, with the help tasks beside them.
std::string Tactics(std::string kai)
{
    const auto replace = [&kai](const std::string& from, const std::string& to) {
        const std::size_t at = kai.find(from);
        if (at != std::string::npos)
            kai.replace(at, from.size(), to);
    };
    replace("DEFAULTCOVERME=T", "DEFAULTCOVERME=F");
    replace("TEAMID=50\nSTARTNPCS=", "TEAMID=50\nMISSIONOBJECTIVES=BlueAssault,BlueTake\nSTARTNPCS=");
    replace("MISSIONOBJECTIVES=RedHold", "MISSIONOBJECTIVES=RedHold,RedHunt,RedRun,RedStall,RedTurn");
    return kai +
        "\n[BlueAssault]\nTYPE=214\nOBJECTIVEID=3\nROOM=2,3\nPRIORITY=10\n"
        "[BlueTake]\nTYPE=207\nOBJECTIVEID=4\nTARGETS=1\nTARGETIDS=104\nPRIORITY=9\n"
        "[RedHunt]\nTYPE=203\nOBJECTIVEID=5\nTARGETS=1\nTARGETIDS=901\nPRIORITY=9\n"
        "[RedRun]\nTYPE=210\nOBJECTIVEID=6\nROOM=1\nPRIORITY=8\n"
        "[RedStall]\nTYPE=206\nOBJECTIVEID=7\nROOM=3\nPRIORITY=7\n"
        "[RedTurn]\nTYPE=218\nOBJECTIVEID=8\nAREA=50,1,0,0,0,0\nPRIORITY=6\n";
}

// The process's working folder with the demo's AI files: "Demo.KAI", the squad alone, "Squad.KAI",
// and every task, "Tactics.KAI".
const ScratchFolder& Folder()
{
    static ScratchFolder scratch("kiv_fuzz_ai_controller_");
    static const bool made = [] {
        scratch.Enter();
        for (const char* file : {"AI.ini", "Objects.ini", "Demo.KAI", "AI.rsp"})
            std::filesystem::copy_file(std::filesystem::path(KIV_DATA) / file, file,
                                       std::filesystem::copy_options::overwrite_existing);
        std::ifstream demo("Demo.KAI", std::ios::binary);
        std::ostringstream kai;
        kai << demo.rdbuf();
        std::ofstream("Squad.KAI", std::ios::binary) << SquadOnly(kai.str());
        std::ofstream("Tactics.KAI", std::ios::binary) << Tactics(kai.str());
        return true;
    }();
    (void)made;
    return scratch;
}

// The squad's phrases, tagged as the recogniser sends them, a few it gets wrong, and orders by
// call sign.
constexpr const char* Phrases[] = {
    "squad:squad_id follow:escort_goal me:indirect_id",
    "squad:squad_id wedge:formation_command",
    "squad:squad_id get cover:moveto_command",
    "alpha:character_id follow:escort_goal me:indirect_id",
    "bravo:character_id get cover:moveto_command",
    "charlie:character_id wedge:formation_command",
    "echo:character_id get cover:moveto_command",
    "follow:escort_goal me:indirect_id squad:squad_id",
    "squad:squad_id",
    "me:indirect_id",
    "",
    "squad:squad_id squad:squad_id wedge:formation_command get cover:moveto_command",
};

class Bytes : public FuzzBytes {
public:
    using FuzzBytes::FuzzBytes;
    // Mostly a place on the demo level, sometimes one the game should never send.
    float Value()
    {
        static constexpr float Never[] = {std::numeric_limits<float>::quiet_NaN(),
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(),
                                          1e8f,
                                          1e30f,
                                          -1e30f};
        const std::uint8_t pick = Byte();
        if (pick < 48)
            return Never[pick % std::size(Never)];
        if (pick < 64)
            return Float();
        if (pick < 96)
            return static_cast<float>(static_cast<std::int8_t>(Byte()));
        return static_cast<float>(Byte() % 100) + static_cast<float>(Byte() % 4) * 0.25f;
    }
    Vertex3 Point() { return {Value(), Value(), Byte() % 4 == 0 ? Value() : 0.0f}; }
    // Mostly the mission's ids (before and after placement), sometimes a stranger or any.
    std::int32_t Id()
    {
        static constexpr std::int32_t Pool[] = {
            FirstObject,
            FirstObject + 1,
            FirstObject + 2,
            FirstObject + 3,
            FirstObject + 4,
            FirstObject + 5,
            FirstMissionNpcId,
            FirstMissionNpcId + 1,
            FirstMissionNpcId + 2,
            FirstMissionNpcId + 5,
            LeadTarget,
            0,
            -1,
            7,
            std::numeric_limits<std::int32_t>::max(),
        };
        const std::uint8_t pick = Byte();
        return pick < 240 ? Pool[pick % std::size(Pool)] : Int();
    }
    // Mostly small (sub-codes, goal ids, task codes), sometimes any.
    std::int32_t Code()
    {
        const std::uint8_t pick = Byte();
        if (pick < 200)
            return pick % 48;
        if (pick < 220)
            return 200 + pick % 20;
        return pick < 230 ? 9999 : Int();
    }
    std::int32_t Time() { return Byte() < 200 ? static_cast<std::int32_t>(Byte()) * 16 : Int(); }
};

CharacterInfo Character(Bytes& in)
{
    CharacterInfo character;
    character.SetHealth(in.Value(), 0);
    character.morale = in.Value();
    character.stance = in.Byte() % 6;
    character.moveCode = in.Byte() % 9;
    character.team = in.Byte() % 2 ? 50 : 100;
    return character;
}

// A snapshot: none, or a plain one, a destroyable's or a troop's, standing anywhere at any time.
ObjInfoPtr Snapshot(Bytes& in)
{
    const std::uint8_t kind = in.Byte() % 4;
    if (kind == 0)
        return nullptr;
    Mover mover;
    mover.room = in.Byte() % 5;
    mover.SetTranslation(in.Point());
    mover.startTime = in.Time();
    const std::int32_t time = in.Time();
    const float width = in.Value();
    const float height = in.Value();
    const std::int32_t target = in.Id();
    if (kind == 1)
        return std::make_unique<GameObjInfo>(time, width, height, mover, 31, target);
    if (kind == 2) {
        const std::int32_t state = in.Int();
        return std::make_unique<DestroyableObjInfo>(time, width, height, mover, 31, target, state, in.Point());
    }
    return std::make_unique<TroopObjInfo>(time, width, height, mover, 31, target, Character(in), WeaponSummary());
}

std::vector<VoiceWord> Words(Bytes& in)
{
    if (in.Byte() < 224)
        return PhraseWords(Phrases[in.Byte() % std::size(Phrases)]);
    std::vector<VoiceWord> words(in.Byte() % 4);
    for (VoiceWord& word : words) {
        word.word = Phrases[in.Byte() % std::size(Phrases)];
        word.annotation = in.Byte() % 2 ? "squad_id" : "moveto_command";
        word.value = in.Int();
        word.kind = in.Byte() % 3;
    }
    return words;
}

// A message of one of the tick table's types; game messages say so, for the receiver.
AiMessagePtr MakeMessage(Bytes& in, LiveCount& counted, bool& fromGame)
{
    const std::int32_t time = in.Time();
    fromGame = true;
    switch (in.Byte() % 20) {
    case 0:
        return MakeAiMessage<PlayerVisibleMessage>(time, in.Byte() % 2 != 0, in.Id(), in.Id());
    case 1: {
        // Types 2 and 5 carry no fields the controller reads; 3 and 4 name two characters.
        fromGame = false;
        switch (in.Byte() % 4) {
        case 0:
            return MakeAiMessage<ShotAtMessage>(time, in.Id(), in.Id());
        case 1:
            return MakeAiMessage<SpottedMessage>(time, in.Id(), in.Id());
        default:
            return Counted(counted, in.Byte() % 2 != 0 ? 2 : 5, time);
        }
    }
    case 2:
        return MakeAiMessage<ArrivedMessage>(time, in.Id(), in.Point());
    case 3: {
        const std::int32_t id = in.Id();
        const std::int32_t blocker = in.Byte() % 4 == 0 ? in.Id() : 0;
        return MakeAiMessage<BlockedMessage>(time, id, blocker, Snapshot(in), Snapshot(in));
    }
    case 4:
        return MakeAiMessage<KilledMessage>(time, in.Id(), in.Id());
    case 5:
        return MakeAiMessage<DamagedMessage>(time, in.Id(), in.Code(), in.Id());
    case 6:
        return MakeAiMessage<CreateMessage>(time, in.Id(), in.Id(), Snapshot(in));
    case 7:
        return MakeAiMessage<DeleteNodesMessage>(time);
    case 8: {
        static constexpr const char* Missions[] = {"Demo.lev", "Squad.lev", "Tactics.lev", "Missing.lev"};
        return MakeAiMessage<MissionStartMessage>(time, Missions[in.Byte() % std::size(Missions)]);
    }
    case 9:
        return MakeAiMessage<MissionEndMessage>(time, "Demo.lev");
    case 10:
        return MakeAiMessage<BrokenMessage>(time, in.Id(), in.Id());
    case 11: {
        auto status = MakeAiMessage<StatusMessage>(time, in.Id(), Character(in));
        status->valid = in.Byte() % 4 == 0 ? in.Int() : 1;
        return status;
    }
    case 12:
        fromGame = false;
        return MakeAiMessage<RepairCmdMessage>(time, in.Id(), in.Id());
    case 13:
    case 14:
    case 15: {
        fromGame = false;
        const std::int32_t npc = in.Id();
        const std::int32_t subCode = in.Code();
        const std::int32_t caller = in.Id();
        return MakeAiMessage<CallCmdMessage>(time, npc, subCode, caller, in.Point());
    }
    case 16: {
        fromGame = false;
        const std::int32_t npc = in.Id();
        const std::int32_t goal = in.Code();
        return MakeAiMessage<GoalTaskCmdMessage>(time, npc, goal, in.Code());
    }
    default: {
        std::vector<VoiceWord> words = Words(in);
        return MakeAiMessage<VoiceMessage>(time, std::move(words), in.Byte() % 8 == 0, in.Id());
    }
    }
}

// The demo level, the game over it and the AI's context, the game's messages going to the
// receiver.
struct World {
    World()
    {
        nets.LendTo(game);
        context = AIContext::Create(game.Owner(), FakeGame::Table());
        game.SetAiReceiver([this](AiMessagePtr message) { context->receiver.Receive(std::move(message)); });
    }
    ~World() { Close(); }
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // One tick; an error of the mission's files ends it as the AI thread's top level would. A
    // flush order the tick sent is carried out, as the game does while the AI waits.
    bool Tick()
    {
        if (++ticks > TickCap) {
            std::fprintf(stderr, "the controller ticked %d times without draining its queue\n", TickCap);
            std::abort();
        }
        bool took = false;
        try {
            took = context->controller.Tick();
        } catch (const KivError&) {
            took = true;
        }
        const std::size_t sent = game.SentCount();
        if (sent != seenSent) {
            bool flush = false;
            std::size_t at = 0;
            game.ForEachSent([&](const CAIMessage& message) {
                flush = flush || (at++ >= seenSent && message.GetType() == DeleteNodesCmdMessage::Type);
            });
            seenSent = sent;
            if (flush)
                game.FlushDeletions();
        }
        return took;
    }
    void Drain()
    {
        while (Tick()) { }
    }
    // Requests still due are freed unrun, and the game sends nothing more to a closed AI.
    void Close()
    {
        game.CloseAi();
        game.SetAiReceiver(nullptr);
        context.reset();
    }
    // The game places every troop the AI ordered so far and reports each.
    void PlaceAll()
    {
        PlaceSpawnedTroops(
            game, [this](AiMessagePtr message) { context->receiver.Receive(std::move(message)); }, FirstObject,
            [this](std::int32_t) { Drain(); });
    }

    DemoNets nets{Folder().File("")};
    FakeGame game;
    std::unique_ptr<AIContext> context;
    int ticks = 0;
    std::size_t seenSent = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Folder();
    // The receiver's orders draw from this thread's sequence: the same bytes, the same run.
    KivSeedRand(1);
    Bytes in(data, size);
    LiveCount counted;
    {
        World world;
        const std::uint8_t setup = in.Byte();
        world.game.SetAutopilot(static_cast<float>(setup >> 4) * 2.0f);
        world.context->receiver.Receive(
            MakeAiMessage<MissionStartMessage>(world.game.Clock(), setup % 2 != 0 ? "Demo.lev" : "Squad.lev"));
        world.Drain();
        if (setup % 4 < 2)
            world.PlaceAll();
        for (int steps = 0; steps < 256 && !in.Empty(); ++steps) {
            const std::uint8_t what = in.Byte();
            switch (what % 8) {
            case 0:
                world.Drain();
                break;
            case 1:
                world.game.AdvanceClock(in.Byte() * 20);
                break;
            case 2:
                world.Tick();
                break;
            default: {
                bool fromGame = false;
                AiMessagePtr message = MakeMessage(in, counted, fromGame);
                if (fromGame && what % 2 != 0)
                    world.context->receiver.Receive(std::move(message));
                else
                    world.context->queue.Push(std::move(message));
                break;
            }
            }
        }
        world.Drain();
        world.game.AdvanceClock(5000);
        world.Drain();
        world.Close();
        // Every counted message and every snapshot the game made was freed.
        if (counted.live != 0 || world.game.Snapshots().live != 0) {
            std::fprintf(stderr, "%d messages and %d snapshots were never freed\n", counted.live.load(),
                         world.game.Snapshots().live.load());
            std::abort();
        }
    }
    return 0;
}
