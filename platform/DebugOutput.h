#pragma once
// Lines for a debugger, which only the speech output and the speech engine's notices write.
// Silent unless the environment has KIV_DEBUG_OUTPUT=1, which sends them to the standard error;
// tests install a sink of their own.
#include <string_view>

class DebugOutputSink {
public:
    virtual ~DebugOutputSink() = default;
    // Called under the output's lock, one text at a time.
    virtual void Write(std::string_view text) = 0;

protected:
    DebugOutputSink() = default;
    DebugOutputSink(const DebugOutputSink&) = default;
    DebugOutputSink& operator=(const DebugOutputSink&) = default;
};

// Any thread.
void DebugOutput(std::string_view text);

// Replaces the sink (null: the environment's choice again) and returns the one before. Once this
// returns, the old sink is never called again, so its owner may free it.
DebugOutputSink* SetDebugOutputSink(DebugOutputSink* sink);
