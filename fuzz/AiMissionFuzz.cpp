// The AI's own files over hostile text: the input holds a mission file, an "AI.rsp" and an
// "AI.ini", split at lines "=====", written into a scratch working directory beside an
// "Objects.ini". A context made there reads the responses; a mission start loads the mission
// against the fake game's rooms; the placements the game answers and the late arrivals follow.
// No crash, leak or hang, whatever the bytes: bad files end in a KivError.
#include "ai/AIContext.h"
#include "core/KivError.h"
#include "fuzz/ScratchFolder.h"
#include "tests/ai/support/FakeGame.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view Separator = "\n=====\n";

void WriteFile(const char* name, std::string_view text)
{
    std::ofstream(name, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

void Drain(AIContext& context)
{
    for (int i = 0; i < 64 && context.controller.Tick(); ++i) { }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static ScratchFolder scratch("kiv_fuzz_ai_mission_");
    static const bool entered = (scratch.Enter(), true);
    (void)entered;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const char* names[] = {"fuzz.KAI", "AI.rsp", "AI.ini"};
    std::size_t start = 0;
    for (const char* name : names) {
        std::size_t end = text.find(Separator, start);
        if (end == std::string_view::npos)
            end = text.size();
        WriteFile(name, start <= text.size() ? text.substr(start, end - start) : std::string_view());
        start = end == text.size() ? text.size() + 1 : end + Separator.size();
    }
    WriteFile("Objects.ini", "[Objects]\nSoldier=soldier.kof\n");

    FakeGame game;
    for (std::int32_t room = 1; room <= 3; ++room) {
        game.AddNode(room, Vertex3{static_cast<float>(room), 0.0f, 0.0f});
        game.SetFloors(room, {0.0f, 10.0f}, 8.0f);
    }
    {
        std::unique_ptr<AIContext> context = AIContext::Create(game.Owner(), FakeGame::Table());
        game.SetAiReceiver([&context](AiMessagePtr message) { context->receiver.Receive(std::move(message)); });
        try {
            context->receiver.Receive(MakeAiMessage<MissionStartMessage>(0, "fuzz.lev"));
            Drain(*context);
        } catch (const KivError&) {
        }
        // The game places every ordered troop and reports it.
        std::vector<std::pair<std::int32_t, Mover>> orders;
        game.ForEachSent([&](const CAIMessage& message) {
            if (message.GetType() == CreateCmdMessage::Type) {
                const auto& order = static_cast<const CreateCmdMessage&>(message);
                orders.emplace_back(order.npcId, order.placement);
            }
        });
        std::int32_t object = 1000;
        for (const auto& [id, placement] : orders) {
            FakeGame::Troop troop;
            troop.kind = TroopObjInfo::Kind;
            troop.room = placement.room;
            troop.position = placement.Translation();
            game.AddTroop(object, troop);
            try {
                context->receiver.Receive(MakeAiMessage<CreateMessage>(0, id, object, nullptr));
                Drain(*context);
                game.AdvanceClock(3000);
            } catch (const KivError&) {
            }
            ++object;
        }
        game.CloseAi();
        game.SetAiReceiver(nullptr);
    }
    return 0;
}
