#pragma once
// The canned lines the NPCs speak and the names of their speakers, read from "AI.rsp" in the
// working directory when the context is made, plus the lines a mission file adds. Each line has a
// response number with a text to show, a text to speak and, for some, a sound file; each speaker
// an id with its name. They live in the context's four keyword tables, which take their own locks;
// nothing removes a line.
#include <cstdint>
#include <string>
#include <string_view>

class AIContext;
class IniFile;

// The first number given to a mission's own lines.
inline constexpr std::int32_t FirstMissionResponse = 1000;

// Reads "AI.rsp": its speakers (an id of 0 skips one) and, only when there are any, the responses
// of its six lists. A missing file leaves the tables as they are.
void LoadCannedResponses(AIContext& context);
// Stores every response section that the list names (a RESPONSEID of 0 skips one): its display
// and spoken texts, and its sound when not empty. The first text stored for a number stays.
void LoadResponse(AIContext& context, const IniFile& file, std::string_view section, std::string_view listKey);
// Stores the sound file name under the number.
void AddSoundResponse(AIContext& context, std::int32_t number, std::string name);
// Stores the text as display and spoken line under the first number from 1000 on without a
// display line, trying at most (display lines + 2) numbers; returns it, or 0 when none was free.
std::int32_t AddTextResponse(AIContext& context, std::string_view text);
