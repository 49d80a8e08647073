#pragma once
// The test hooks of the stand-in AI library (tests/support/fakeai): its log, jobs run on its own
// thread with the game's owner handle and callback table, and a message handed to its own
// ReceiveMessage by name. The library must be bound already (it runs one context at a time).
#include "aibridge/AiCallbacks.h"
#include "platform/SharedLibrary.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class FakeNpcMindHooks {
public:
    using Job = std::function<void(void* owner, const AiCallbackTable& table)>;

    explicit FakeNpcMindHooks(const std::string& modulePath) : module_(SharedLibrary::Open(modulePath))
    {
        if (!module_)
            throw std::runtime_error("can't open " + modulePath);
        log_ = reinterpret_cast<LogHook>(module_->Find("FakeNpcMindLog"));
        run_ = reinterpret_cast<RunHook>(module_->Find("FakeNpcMindRun"));
        receive_ = reinterpret_cast<ReceiveHook>(module_->Find("FakeNpcMindReceiveByName"));
    }

    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        log_([](const char* line, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(line); },
             &lines);
        return lines;
    }

    // On the library's thread, waited for.
    void Run(const Job& job) const
    {
        run_([](void* owner, const AiCallbackTable* table,
                void* user) { (*static_cast<const Job*>(user))(owner, *table); },
             const_cast<Job*>(&job));
    }

    void ReceiveByName(CAIMessage* message) const { receive_(message); }

private:
    using LogHook = void (*)(void (*)(const char*, void*), void*);
    using RunHook = void (*)(void (*)(void*, const AiCallbackTable*, void*), void*);
    using ReceiveHook = void (*)(CAIMessage*);

    std::unique_ptr<SharedLibrary> module_;
    LogHook log_ = nullptr;
    RunHook run_ = nullptr;
    ReceiveHook receive_ = nullptr;
};
