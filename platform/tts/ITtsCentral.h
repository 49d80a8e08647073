#pragma once
// The text-to-speech interfaces: the enumerator's find interface, which picks an engine mode and
// makes the engine on an audio object, and the engine's central interface, which takes text to
// speak. CreateTtsInstance stands for the class factory: it knows one class, the enumerator.
#include "platform/ComUnknown.h"
#include "platform/tts/IAudio.h"

#include <cstdint>
#include <string>

inline constexpr Guid ClassIdTtsEnumerator{
    0xD67C0280, 0xC743, 0x11CD, {0x80, 0xE5, 0x00, 0xAA, 0x00, 0x3E, 0x4B, 0x50}};
inline constexpr Guid IidTtsFind{0x05EB6C6E, 0xDBAB, 0x11CD, {0xB3, 0xCA, 0x00, 0xAA, 0x00, 0x47, 0xBA, 0x4F}};
// The notify interface id the game names when it sends text (it passes no notify object).
inline constexpr Guid IidTtsNotifySink{0xE4963D40, 0xC743, 0x11CD, {0x80, 0xE5, 0x00, 0xAA, 0x00, 0x3E, 0x4B, 0x50}};
// Our engine's central interface.
inline constexpr Guid IidTtsCentral{0x6B1F4A52, 0x3D0E, 0x4C87, {0x9A, 0x61, 0x2E, 0x5D, 0x04, 0xB7, 0x8C, 0x19}};

// Every context a class may run in.
inline constexpr std::uint32_t ClassContextAll = 7;
// TextData: plain text, and text that may hold engine tags.
inline constexpr std::uint32_t CharSetText = 0;
inline constexpr std::uint32_t TextFlagTagged = 1;

// An engine mode as Find reports it; a zeroed record asks for any mode.
struct TtsModeInfo {
    Guid engineId;
    Guid modeId;
    std::string modeName;
    std::string voice;
};

class ITtsCentral : public ComUnknown {
public:
    // Queues text to speak and returns; charSet CharSetText, flags TextFlagTagged or 0. The notify
    // object is not used.
    virtual HResult TextData(std::uint32_t charSet, std::uint32_t flags, SData text, void* notify,
                             const Guid& notifyIid) = 0;
};

class ITtsFind : public ComUnknown {
public:
    // The mode that best fits wanted (null: any), into found; ranks may be null.
    virtual HResult Find(const TtsModeInfo* wanted, const void* ranks, TtsModeInfo* found) = 0;
    // Makes the engine of that mode on the audio object, which the engine holds from then on.
    virtual HResult Select(const Guid& modeId, ITtsCentral** engine, ComUnknown* audio) = 0;
};

// The voice the enumerator offers unless told otherwise.
inline constexpr const char* DefaultTtsVoice = "en-us";

// The class factory: ClassIdTtsEnumerator with iid IidTtsFind or IidUnknown gives an enumerator
// whose one mode speaks with voice; any other class ResultClassNotRegistered.
HResult CreateTtsInstance(const Guid& classId, std::uint32_t context, const Guid& iid, void** out,
                          const std::string& voice = DefaultTtsVoice);
