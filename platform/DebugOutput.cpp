/*
 * Passes each text to the installed sink, or failing that to the standard error if the environment
 * asks for it. One lock spans both the choice of sink and the write, which is what lets a replaced
 * sink be freed.
 */
#include "platform/DebugOutput.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

class StandardErrorSink final : public DebugOutputSink {
public:
    void Write(std::string_view text) override
    {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
    }
};

// The speech worker and the game thread both write; a sink is replaced while neither does.
std::mutex sinkLock;
DebugOutputSink* installed = nullptr;

DebugOutputSink* EnvironmentSink()
{
    static StandardErrorSink standardError;
    // Read once, at the first text that finds no installed sink.
    static const bool enabled = [] {
        const char* value = std::getenv("KIV_DEBUG_OUTPUT");
        return value && std::strcmp(value, "1") == 0;
    }();
    return enabled ? &standardError : nullptr;
}

} // namespace

void DebugOutput(std::string_view text)
{
    // Not recursive: a sink's Write must not call back into these functions.
    const std::lock_guard<std::mutex> hold(sinkLock);
    DebugOutputSink* sink = installed ? installed : EnvironmentSink();
    if (sink)
        sink->Write(text);
}

DebugOutputSink* SetDebugOutputSink(DebugOutputSink* sink)
{
    const std::lock_guard<std::mutex> hold(sinkLock);
    DebugOutputSink* before = installed;
    installed = sink;
    return before;
}
