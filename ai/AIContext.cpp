/*
 * Builds the AI's root object, runs its thread and takes both down again. Create wires the members
 * with no thread running; Start launches Run, which ticks the controller and sleeps on the queue
 * when a tick takes nothing. Stopping is a hand-shake: stop_ asks, ended_ answers, and endChanged_
 * carries the answer to Stop. Nothing here lowers either flag again.
 */
#include "ai/AIContext.h"

#include "ai/runtime/AiCodes.h"
#include "ai/runtime/AiRandom.h"
#include "ai/runtime/CannedResponses.h"
#include "core/TextFormat.h"
#include "platform/ThreadName.h"

#include <exception>
#include <mutex>

namespace {

// The AI thread's pause before its first tick.
constexpr std::chrono::milliseconds StartDelay{20};

} // namespace

std::unique_ptr<AIContext> AIContext::Create(void* owner, const AiCallbackTable& table, const std::string& logPath)
{
    std::unique_ptr<AIContext> context(new AIContext());
    context->log_.Open(logPath);
    context->owner_ = owner;
    context->callbacks_ = table;
    InitNameTables(*context);
    context->receiver.Init(*context);
    context->controller.Init(*context);
    context->goals.Init();
    context->tasks.Init();
    // The unsigned cast keeps a negative clock from giving a negative remainder, so the seed lies
    // in 0..65534: a clock of 70000 gives 4465.
    context->randomState_ = static_cast<std::uint16_t>(static_cast<std::uint32_t>(context->GameClock()) % 65535u);
    LoadCannedResponses(*context);
    return context;
}

AIContext::~AIContext()
{
    // Not joinable after either outcome of Stop, so a context whose thread was detached gets no
    // wait here.
    if (thread_.joinable()) {
        RequestStop();
        thread_.join();
    }
    queue.Clear();
}

void AIContext::Start()
{
    if (thread_.joinable() || ended_.load())
        return;
    thread_ = std::thread([this] { Run(); });
}

bool AIContext::IsRunning() const
{
    return thread_.joinable() && !ended_.load();
}

void AIContext::RequestStop()
{
    stop_.store(true);
    queue.WakeAll();
    missionReset_.Wake();
}

bool AIContext::Stop(std::chrono::milliseconds timeout)
{
    RequestStop();
    if (!thread_.joinable())
        return true;
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(endMutex_);
        ended = endChanged_.wait_for(lock, timeout, [this] { return ended_.load(); });
    }
    if (!ended) {
        // Still inside a tick: it keeps its context, which is never freed under it.
        thread_.detach();
        return false;
    }
    // ended_ goes up before Run's last notify and wake; the join outlasts those, so the caller may
    // then delete the context.
    thread_.join();
    return true;
}

void AIContext::Run()
{
    NameThisThread("kiv-ai");
    try {
        std::this_thread::sleep_for(StartDelay);
        while (!stop_.load()) {
            // Tick also returns false while disabled, so the wait tests enabled too; with messages
            // queued it would otherwise spin.
            if (!controller.Tick())
                queue.WaitForWork([this] { return stop_.load() || (controller.enabled.load() && !queue.IsEmpty()); });
        }
    } catch (const std::exception& error) {
        try {
            ReportCrash(error.what());
        } catch (...) {
            // No report can be made; the thread still ends as after one.
        }
    }
    {
        // ended_ is atomic, yet the lock is needed: without it the store and notify could fall
        // between Stop's test and its sleep, and Stop would sit out its whole timeout.
        const std::scoped_lock hold(endMutex_);
        ended_.store(true);
    }
    endChanged_.notify_all();
    // A mission-end wait gives up on a thread that has ended.
    missionReset_.Wake();
}

void AIContext::ReportCrash(const char* what)
{
    // One report object for the library's life; the game shows it and never frees it.
    static AiCrashMessage crash;
    crash.SetText(FormatText("AI Crashed: %s", what));
    log_.Crash(GameClock(), crash.Text());
    callbacks_.receiveMessage(owner_, &crash);
}

bool AIContext::Reset()
{
    // The mission-end handler gets here from Tick, which already holds this lock, so the lock must
    // allow re-entry by its owner.
    const std::scoped_lock entry(entryLock_);
    try {
        objectives.Clear();
        queue.Clear();
        registry.Clear();
        goals.Clear();
        tasks.Clear();
        locations.Clear();
        controller.pendingNpcs = 0;
    } catch (...) {
        // A half-cleared mission still lets the thread go on.
    }
    return true;
}

void AIContext::LogMessage(std::string_view direction, const CAIMessage& message)
{
    if (log_.IsOpen())
        log_.Message(GameClock(), direction, message);
}

void AIContext::ReportDataFault(std::string_view text)
{
    log_.Data(GameClock(), text);
}

std::int32_t AIContext::Draw(std::int32_t n)
{
    const std::scoped_lock world(registry.WorldLock());
    return RandomUpTo(n, randomState_);
}

void AIContext::PlanRoute(NpcRecord& npc, int searcher)
{
    // A local copy lets StepTowardRoom run with the world lock free; what target holds afterwards
    // is stored back under the lock.
    Vertex3 target;
    {
        const std::scoped_lock world(registry.WorldLock());
        target = npc.routeTarget;
    }
    receiver.StepTowardRoom(npc, npc.destinationRoom, target, searcher);
    const std::scoped_lock world(registry.WorldLock());
    npc.routeTarget = target;
}
