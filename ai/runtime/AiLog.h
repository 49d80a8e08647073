#pragma once
// The AI library's traffic log, written when KIV_AI_LOG names a file at InitAI: one line per
// event, flushed at once, each starting with the game clock in milliseconds:
//   <ms> in <type> <fields>     a message from the game, as ReceiveMessage takes it
//   <ms> run <type> <fields>    a message the AI thread takes off its queue
//   <ms> out <type> <fields>    a message sent to the game
//   <ms> say <trace>            the trace of a command made from a spoken phrase
//   <ms> crash <text>           the crash report sent to the game
//   <ms> note <text>            something the AI refused to do, and why
//   <ms> data <text>            a fault in one of the AI's files that play goes on past: the file,
//                               section and key, and what was made of the value (also on stderr)
//   <ms> task <npc> <code>      the NPC switched to that task (NPC_TASK_*)
// Fields by type: 1 visible seen observer; 6 id x y z; 7, 40, 42 id other; 8 victim killer;
// 9 id damage source; 11 aiId objectId kind; 35, 36 name; 37 running; 38, 39, 41 id; 145 speaker
// sure|doubtful word:tag:value:kind...; 100 npc x y z gait; 103 npc target; 104 npc stance;
// 105 npc formation; 106 npc x y z value; 113 npc rallied; 117 npc goalStep; 144 npc goal task;
// 120 callTime; 141 npc subcode caller; 143 npc room x y z roster flags team squad target;
// 146 display|spoken; 148 npc attacker; 149 npc team squad. Coordinates to one decimal; other
// types have no fields.
#include "aibridge/CAIMessage.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

class AiLog {
public:
    AiLog() = default;
    ~AiLog();
    AiLog(const AiLog&) = delete;
    AiLog& operator=(const AiLog&) = delete;

    // Appends to the file from now on; a file that cannot be opened leaves the log off.
    void Open(const std::string& path);
    bool IsOpen() const { return open_.load(std::memory_order_acquire); }

    void Message(std::int32_t timeMs, std::string_view direction, const CAIMessage& message);
    void Say(std::int32_t timeMs, std::string_view trace);
    void Crash(std::int32_t timeMs, std::string_view text);
    void Note(std::int32_t timeMs, std::string_view text);
    // Written to stderr as well, log or not: the designer who made the file reads it there.
    void Data(std::int32_t timeMs, std::string_view text);
    void Task(std::int32_t timeMs, std::int32_t npc, std::int32_t task);

    // A message's type and fields as its line shows them.
    static std::string Describe(const CAIMessage& message);

private:
    void Line(std::int32_t timeMs, std::string_view kind, std::string_view text);

    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    std::atomic<bool> open_{false};
};
