#pragma once
// Keeps the debugger output of its lifetime instead of letting it go to the environment's sink;
// any thread may write.
#include "platform/DebugOutput.h"

#include <mutex>
#include <string>
#include <string_view>

class RecordingDebugOutput final : public DebugOutputSink {
public:
    RecordingDebugOutput() : before_(SetDebugOutputSink(this)) { }
    ~RecordingDebugOutput() override { SetDebugOutputSink(before_); }
    RecordingDebugOutput(const RecordingDebugOutput&) = delete;
    RecordingDebugOutput& operator=(const RecordingDebugOutput&) = delete;

    void Write(std::string_view text) override
    {
        const std::lock_guard<std::mutex> hold(lock_);
        text_ += text;
    }
    // What was written since the last Take.
    std::string Take()
    {
        const std::lock_guard<std::mutex> hold(lock_);
        std::string taken;
        taken.swap(text_);
        return taken;
    }

private:
    DebugOutputSink* before_;
    std::mutex lock_;
    std::string text_;
};
