// A stand-in AI library for the game's side of the binding: built from the shared code alone and
// linked as an AI library is (hidden symbols, an export list, -Bsymbolic-functions, -z defs). Its
// thread logs what the game sends, answers NPC_DELETE_NODES with the flush order and waits for
// the game's signal (until closed or told the mission ends), runs jobs and sends for the tests,
// and follows a line script in process tests:
//   on TYPE spawn ROOM X Y Z ROSTER AIID TEAM SQUAD   a spawn order (143)
//   on TYPE move X Y Z GAIT                             move the troop it spawned last (100)
//   on TYPE shoot KIND COUNT GAP                        COUNT fire orders (103), GAP ms apart, from the
//                                                       troop it spawned last at the object the game
//                                                       last reported (11) with snapshot type KIND
//   on TYPE crash TEXT                                  the crash report "AI Crashed: TEXT" (200)
// The log names each troop the game creates ("troop ID NAME"), a kill's victim and killer, and a
// voice message's speaker, doubt and words ("word:annotation:value:kind").
// Each rule fires once; a rule on NPC_CREATE (11) only for an object the library spawned.
// FAKE_NPCMIND_SCRIPT names the script, FAKE_NPCMIND_LOG a file the log is appended to. Variants
// leave an entry out (FAKE_NPCMIND_LEAVE_OUT_<entry>) or start with no
// context (FAKE_NPCMIND_NO_CONTEXT).
#include "aibridge/AiCallbacks.h"
#include "core/TextFormat.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

using FakeJob = void (*)(void* owner, const AiCallbackTable* table, void* user);
using FakeLogSink = void (*)(const char* line, void* user);

class AIContext {
public:
    AIContext(void* owner, const AiCallbackTable* table) : owner(owner), table(table)
    {
        if (const char* path = std::getenv("FAKE_NPCMIND_LOG"); path && *path)
            logFile.open(path, std::ios::app);
        if (const char* path = std::getenv("FAKE_NPCMIND_SCRIPT"); path && *path)
            ReadScript(path);
    }

    void Log(const std::string& line)
    {
        const std::scoped_lock hold(logMutex);
        lines.push_back(line);
        if (logFile) {
            logFile << line << '\n';
            logFile.flush();
        }
    }

    void Start()
    {
        thread = std::thread([this] { Run(); });
    }

    void Stop()
    {
        {
            const std::scoped_lock hold(mutex);
            stop = true;
        }
        changed.notify_all();
        if (thread.joinable())
            thread.join();
    }

    void Queue(CAIMessage* message)
    {
        {
            const std::scoped_lock hold(mutex);
            inbox.emplace_back(message);
        }
        changed.notify_all();
    }

    // The game's clock plus 10 at least, as the library's send step stamps.
    void Send(CAIMessage* message)
    {
        const std::int32_t now = table->gameClock(owner);
        if (message->GetType() != AiCrashMessage::Type && message->time < now)
            message->time = now + 10;
        table->receiveMessage(owner, message);
    }

    void RunJob(FakeJob job, void* user)
    {
        std::unique_lock hold(mutex);
        jobs.push_back({job, user});
        changed.notify_all();
        const std::size_t ticket = ++jobsAsked;
        // No time limit: a caller that stopped waiting would free what the job still uses. A job
        // that never ends is the test's own timeout.
        jobsDoneChanged.wait(hold, [&] { return jobsDone >= ticket || finished; });
    }

    void* owner;
    const AiCallbackTable* table;
    std::mutex logMutex;
    std::vector<std::string> lines;

private:
    struct Rule {
        std::int32_t type = 0;
        std::string action;
        std::vector<std::string> words;
        bool fired = false;
    };
    struct Job {
        FakeJob job;
        void* user;
    };

    void ReadScript(const char* path)
    {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string on;
            Rule rule;
            if (!(words >> on >> rule.type >> rule.action) || on != "on")
                continue;
            for (std::string word; words >> word;)
                rule.words.push_back(word);
            rules.push_back(rule);
        }
    }

    void Run()
    {
        for (;;) {
            std::unique_ptr<CAIMessage, AiMessageDeleter> message;
            Job job{nullptr, nullptr};
            {
                std::unique_lock hold(mutex);
                changed.wait(hold, [this] { return stop || !inbox.empty() || !jobs.empty(); });
                if (stop)
                    break;
                // Messages first: a job then runs after everything sent before it.
                if (!inbox.empty()) {
                    message.reset(inbox.front().release());
                    inbox.pop_front();
                } else {
                    job = jobs.front();
                    jobs.pop_front();
                }
            }
            if (job.job) {
                job.job(owner, table, job.user);
                {
                    const std::scoped_lock hold(mutex);
                    ++jobsDone;
                }
                jobsDoneChanged.notify_all();
                continue;
            }
            Handle(*message);
        }
        // Jobs nobody will run: their callers stop waiting. Messages still queued are logged as
        // received and dropped, as a closing library drops them.
        {
            const std::scoped_lock hold(mutex);
            finished = true;
        }
        jobsDoneChanged.notify_all();
        std::deque<std::unique_ptr<CAIMessage, AiMessageDeleter>> left;
        {
            const std::scoped_lock hold(mutex);
            left.swap(inbox);
        }
        for (const auto& message : left)
            Log("receive " + std::to_string(message->GetType()));
    }

    void Handle(CAIMessage& message)
    {
        const std::int32_t type = message.GetType();
        std::string line = "receive " + std::to_string(type);
        if (type == CreateMessage::Type) {
            const auto& created = static_cast<CreateMessage&>(message);
            line += FormatText(" %d %d", created.aiId, created.objectId);
            if (created.aiId > 0)
                spawned = created.objectId;
            if (created.info)
                lastOfKind[created.info->GetType()] = created.objectId;
        } else if (type == ArrivedMessage::Type) {
            line += FormatText(" %d", static_cast<ArrivedMessage&>(message).characterId);
        } else if (type == VoiceMessage::Type) {
            const auto& voice = static_cast<VoiceMessage&>(message);
            line += FormatText(" %d %s", voice.speakerId, voice.doubtful ? "doubtful" : "sure");
            for (const VoiceWord& word : voice.words)
                line += " " + word.word + ":" + word.annotation + ":" + std::to_string(word.value) + ":" +
                    std::to_string(word.kind);
        } else if (type == KilledMessage::Type) {
            const auto& killed = static_cast<KilledMessage&>(message);
            line += FormatText(" %d %d", killed.victimId, killed.killerId);
        }
        Log(line);
        if (type == CreateMessage::Type) {
            const auto& created = static_cast<CreateMessage&>(message);
            if (created.info && created.info->GetType() == TroopObjInfo::Kind)
                Log("troop " + std::to_string(created.objectId) + " " +
                    static_cast<const TroopObjInfo&>(*created.info).character.Name());
        }
        if (type == MissionEndMessage::Type)
            missionEnded = true;
        if (type == MissionStartMessage::Type)
            missionEnded = false;
        if (type == DeleteNodesMessage::Type)
            AnswerDeletions();
        // An arrival fires a rule only when the library asked for that object.
        const bool askedFor = type != CreateMessage::Type || static_cast<CreateMessage&>(message).aiId > 0;
        for (Rule& rule : rules) {
            if (!rule.fired && rule.type == type && askedFor) {
                rule.fired = true;
                Act(rule);
            }
        }
    }

    void AnswerDeletions()
    {
        AiSignal done;
        Send(new DeleteNodesCmdMessage(table->gameClock(owner), &done));
        for (;;) {
            if (done.Wait(20)) {
                Log("flushed");
                return;
            }
            const std::scoped_lock hold(mutex);
            if (stop || missionEnded) {
                Log("flush wait given up");
                return;
            }
        }
    }

    // True when the library is closing meanwhile.
    bool Pause(std::chrono::milliseconds length)
    {
        std::unique_lock hold(mutex);
        return changed.wait_for(hold, length, [this] { return stop; });
    }

    float Number(const Rule& rule, std::size_t index) const
    {
        return index < rule.words.size() ? std::strtof(rule.words[index].c_str(), nullptr) : 0.0f;
    }
    std::int32_t Whole(const Rule& rule, std::size_t index) const
    {
        return index < rule.words.size() ? std::atoi(rule.words[index].c_str()) : 0;
    }

    void Act(const Rule& rule)
    {
        const std::int32_t now = table->gameClock(owner);
        if (rule.action == "spawn" && rule.words.size() >= 6) {
            Mover placement;
            placement.room = Whole(rule, 0);
            placement.SetTranslation({Number(rule, 1), Number(rule, 2), Number(rule, 3)});
            // Insertion flag 16: the game reports the troop's arrival.
            Send(new CreateCmdMessage(now + 100, Whole(rule, 5), placement, "", 0, rule.words[4], 16, Whole(rule, 6),
                                      Whole(rule, 7), "", "", 0));
        } else if (rule.action == "move") {
            Send(new MoveCmdMessage(now + 100, spawned, {Number(rule, 0), Number(rule, 1), Number(rule, 2)},
                                    Whole(rule, 3)));
        } else if (rule.action == "shoot") {
            const auto target = lastOfKind.find(Whole(rule, 0));
            if (target == lastOfKind.end()) {
                Log("shoot: no object of kind " + std::to_string(Whole(rule, 0)));
                return;
            }
            Log("shoot " + std::to_string(target->second));
            // One trigger pull per order, and the game drops orders it cannot start within a
            // second: each is sent when the one before has had its time.
            for (std::int32_t order = 0; order < Whole(rule, 1); ++order) {
                if (order > 0 && Pause(std::chrono::milliseconds(Whole(rule, 2))))
                    return;
                Send(new ShootCmdMessage(table->gameClock(owner) + 100, spawned, target->second));
            }
        } else if (rule.action == "crash") {
            std::string text;
            for (const std::string& word : rule.words)
                text += (text.empty() ? "" : " ") + word;
            static AiCrashMessage report;
            report.SetText("AI Crashed: " + text);
            Send(&report);
        }
    }

    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::condition_variable jobsDoneChanged;
    std::deque<std::unique_ptr<CAIMessage, AiMessageDeleter>> inbox;
    std::deque<Job> jobs;
    std::size_t jobsAsked = 0;
    std::size_t jobsDone = 0;
    bool stop = false;
    // The thread has left its loop: no job runs any more.
    bool finished = false;
    bool missionEnded = false;
    std::ofstream logFile;
    std::vector<Rule> rules;
    std::int32_t spawned = 0;
    std::map<std::int32_t, std::int32_t> lastOfKind;
};

namespace {

AIContext* running = nullptr;

} // namespace

#ifndef FAKE_NPCMIND_LEAVE_OUT_InitAI
FAKE_EXPORT AIContext* InitAI(void* owner, const AiCallbackTable* table, std::int32_t entryCount, std::int32_t)
{
    if (!table || entryCount != AiCallbackCount)
        return nullptr;
    auto context = std::make_unique<AIContext>(owner, table);
    context->Log("init clock " + std::to_string(table->gameClock(owner)));
#ifdef FAKE_NPCMIND_NO_CONTEXT
    return nullptr;
#endif
    context->Start();
    running = context.get();
    return context.release();
}
#endif

#ifndef FAKE_NPCMIND_LEAVE_OUT_CloseAI
FAKE_EXPORT void CloseAI(AIContext* context, std::int32_t)
{
    if (!context)
        return;
    context->Stop();
    context->Log("close");
    if (running == context)
        running = nullptr;
    delete context;
}
#endif

#ifndef FAKE_NPCMIND_LEAVE_OUT_ReceiveMessage
FAKE_EXPORT long ReceiveMessage(AIContext* context, CAIMessage* message)
{
    if (!context) {
        AiMessagePtr dropped(message);
        return 0;
    }
    context->Queue(message);
    return 0;
}
#endif

// ---- hooks for the tests ----

// Each line of the running library's log so far.
FAKE_EXPORT void FakeNpcMindLog(FakeLogSink sink, void* user)
{
    if (!running)
        return;
    const std::scoped_lock hold(running->logMutex);
    for (const std::string& line : running->lines)
        sink(line.c_str(), user);
}

// Runs the job on the library's thread and waits for it (10 s at most).
FAKE_EXPORT void FakeNpcMindRun(FakeJob job, void* user)
{
    if (running)
        running->RunJob(job, user);
}

// Hands the message to the library's own ReceiveMessage by name: it must land here, not in the game.
FAKE_EXPORT void FakeNpcMindReceiveByName(CAIMessage* message)
{
#ifndef FAKE_NPCMIND_LEAVE_OUT_ReceiveMessage
    ReceiveMessage(running, message);
#else
    AiMessagePtr dropped(message);
#endif
}
