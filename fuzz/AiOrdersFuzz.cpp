// The AI library's orders as the game receives them: bytes become messages of every kind the game
// handles (and some it does not) with ids that name troops, an object, nothing or anything, times
// anywhere, coordinates that may be NaN or infinite; each goes through the game's ReceiveMessage
// and the events it posts run. No crash, leak or hang, whatever the bytes.
#include "fuzz/FuzzBytes.h"
#include "tests/support/LoaderWorld.h"
#include "tests/support/TroopKinds.h"

#include "aibridge/AiInterface.h"
#include "core/EventQueue.h"
#include "objects/CharacterDesc.h"
#include "objects/Troop.h"
#include "world/Level.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace {

// Owns its objects in a map, under ids counted up from 1. The constructor adds three troops, so
// ids 1 to 3 name troops until an order gets one removed; the overrides let game code find, add
// and remove objects and read the clock.
class OrdersWorld : public LoaderWorld {
public:
    OrdersWorld()
    {
        AddTroopFiles(files);
        files.Add("SQD_NCO.KOF", DefaultPlayerKind);
        for (const char* kind : {"Grunt.kof", "Grunt.kof", "Plain.kof"}) {
            Mover start;
            start.room = 1;
            // The map grows by one each pass, so the troops stand at x = 0, 5 and 10.
            start.SetTranslation({static_cast<float>(objects_.size()) * 5.0f, 0, 0});
            AddObject(
                1,
                std::make_unique<Troop>(dynamic_cast<CharacterDesc&>(*LoadObjectFile(kind)), nullptr, start, *this, 0));
        }
    }
    // The map keeps ownership: the pointer is good only until RemoveObject erases that id.
    ActiveObject* FindObject(std::int32_t id) override
    {
        const auto found = objects_.find(id);
        return found == objects_.end() ? nullptr : found->second.get();
    }
    std::int32_t AddObject(std::int32_t, std::unique_ptr<ActiveObject> object) override
    {
        // Ids are not reused after a removal, so a stale id finds nothing rather than a newer
        // object.
        object->objectId = nextId_++;
        // Copied before the move, which leaves object null.
        const std::int32_t id = object->objectId;
        objects_[id] = std::move(object);
        return id;
    }
    bool RemoveObject(std::int32_t id) override { return objects_.erase(id) != 0; }
    Level* CurrentLevel() override { return &level; }
    std::int32_t GameTime() const override { return clock; }

    // Only the fuzz loop moves this on. Bytes::Time mostly draws from -24 to 2016, on both sides
    // of this start.
    std::int32_t clock = 1000;
    // Declared before objects_, so it is destroyed after the troops.
    Level level{*this, 1};

private:
    std::map<std::int32_t, std::unique_ptr<ActiveObject>> objects_;
    std::int32_t nextId_ = 1;
};

// Stands in for the AI's receiver: it takes ownership of each message the game sends back and
// frees it on return.
long Swallow(AIContext*, CAIMessage* message)
{
    const AiMessagePtr owned(message);
    return 0;
}

class Bytes : public FuzzBytes {
public:
    using FuzzBytes::FuzzBytes;
    // Mostly ids the world has (1 to 3), sometimes none or anything.
    std::int32_t Id()
    {
        const std::uint8_t pick = Byte();
        // The remainder less 1 runs from -1 to 4: a pick of 3 names troop 2, 0 gives -1, and 5
        // gives 4, the first id a newly added object would get.
        return pick < 200 ? pick % 6 - 1 : Int();
    }
    // Mostly near the clock, sometimes anywhere.
    std::int32_t Time() { return Byte() < 200 ? 1000 + static_cast<std::int8_t>(Byte()) * 8 : Int(); }
    Vertex3 Point() { return {Float(), Float(), Float()}; }
    std::string Text()
    {
        // Length is 0 to 7, so empty strings occur too.
        const std::size_t length = Byte() % 8;
        std::string text;
        for (std::size_t k = 0; k < length; ++k)
            text += static_cast<char>('a' + Byte() % 26);
        return text;
    }
};

// The record is passed by value, so it is freed when the call ends, even with an empty body.
void FreeRecord(std::unique_ptr<AiCallbackRecord>, std::int32_t)
{
}

// Reads the time first, then one byte that picks the kind. The result is a raw owning pointer,
// which the loop hands straight to receiveMessage without keeping it.
CAIMessage* MakeOrder(Bytes& in)
{
    const std::int32_t time = in.Time();
    switch (in.Byte() % 14) {
    case 0:
        return new MoveCmdMessage(time, in.Id(), in.Point(), in.Byte() % 9);
    case 1:
        return new ShootCmdMessage(time, in.Id(), in.Id());
    case 2:
        return new StanceCmdMessage(time, in.Id(), in.Int());
    case 3:
        return new ObjectPokeMessage(time, in.Id(), in.Point(), in.Int());
    case 4:
        return new RallyCmdMessage(time, in.Id(), in.Id());
    case 5:
        // The second time is the callback's own, drawn apart from the message's; about half the
        // requests carry a null function.
        return new RequestCallbackMessage(time, in.Time(), std::make_unique<AiCallbackRecord>(),
                                          in.Byte() % 2 ? &FreeRecord : nullptr);
    case 6: {
        Mover placement;
        placement.room = in.Byte() % 3;
        placement.SetTranslation(in.Point());
        const char* rosters[] = {"Kestrel", "", "Nobody"};
        return new CreateCmdMessage(time, in.Int(), placement, in.Text(), in.Int(), rosters[in.Byte() % 3], in.Int(),
                                    in.Int(), in.Int(), in.Text(), in.Text(), in.Int());
    }
    case 7:
        return new TalkCmdMessage(time, in.Text(), in.Text(), {in.Float(), in.Float(), in.Float(), in.Float()},
                                  in.Int(), in.Text(), in.Text());
    case 8:
        return new DefendCmdMessage(time, in.Id(), in.Id());
    case 9:
        return new ChangeTeamMessage(time, in.Id(), in.Int(), in.Int());
    case 10:
        return new FormationCmdMessage(time, in.Id(), in.Int());
    case 11:
        return new CallCmdMessage(time, in.Id(), in.Int(), in.Id(), in.Point());
    case 12:
        return new GoalTaskCmdMessage(time, in.Id(), in.Int(), in.Int());
    default:
        return new ArrivedMessage(time, in.Id(), in.Point());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    OrdersWorld world;
    AiInterface binding;
    binding.SetWorld(&world);
    AiEntries entries;
    entries.receiveMessage = &Swallow;
    binding.SetEntries(entries);
    Bytes in(data, size);
    // Declared outside the loop because flush orders carry its address; it outlives the final
    // queue flushes.
    AiSignal flushed;
    for (int orders = 0; orders < 64 && !in.Empty(); ++orders) {
        const std::uint8_t what = in.Byte();
        // Of 16 remainders, 15 sends a flush order, 14 moves the clock and the other 14 build an
        // order: a byte of 31 flushes, 30 advances time.
        if (what % 16 == 15) {
            // The flush order, or the game's clock moving on with the events due.
            AiInterface::CallbackTable().receiveMessage(&binding, new DeleteNodesCmdMessage(in.Time(), &flushed));
            continue;
        }
        if (what % 16 == 14) {
            world.clock += in.Byte() * 4;
            // An event may post another that is already due, so the count stops an endless chain;
            // events left over stay queued.
            int ran = 0;
            while (std::unique_ptr<Event> event = world.app.GameTimeQueue().PopDue(world.clock)) {
                event->Execute();
                if (++ran > 4096)
                    break;
            }
            // The huge time makes real-time events due at once, so none has to be waited for.
            while (std::unique_ptr<Event> event = world.app.RealTimeQueue().PopDue(1 << 30))
                event->Execute();
            continue;
        }
        AiInterface::CallbackTable().receiveMessage(&binding, MakeOrder(in));
    }
    // The receiver is taken away before the queues are flushed, and both steps run while the world
    // and the binding still exist.
    binding.SetEntries({});
    world.app.GameTimeQueue().Flush();
    world.app.RealTimeQueue().Flush();
    return 0;
}
