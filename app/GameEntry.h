#pragma once
// The program entry's steps, apart from main() so tests reach them: the level name from the
// command line, where the registry file is, and the application's life with its exit status.
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class Application;
struct ScriptStep;

// The arguments joined by single blanks make the command line. A line that starts with '"' loses
// that quote and its last character (normally the closing quote); an empty line gives
// "default.lev".
std::string LevelNameFromArguments(int argc, const char* const* argv);

// $KIV_REGISTRY when set, else "kiv/registry.ini" under $XDG_CONFIG_HOME or, without it, under
// $HOME/.config; empty when none of them is set. Null arguments stand for unset variables.
std::string RegistryFilePath(const char* kivRegistry, const char* xdgConfigHome, const char* home);

// Builds the application, initialises it (its window) and runs it, then destroys it. An error that
// escapes is shown in a message box. The exit status: 1 when Init fails, an error stopped the game
// or escapes, or the game thread failed; else 0. With a script, its driver plays it while the game
// runs (a step that fails ends the process with status 3, told to startupLog).
int RunGame(const std::string& levelName, const std::string& registryFile, std::ostream& startupLog,
            const std::vector<ScriptStep>* script = nullptr);

// Whether the game has presented that many frames since the call, and plays (state 4) when
// playing is set, within timeoutMs; false at once when stopped says so.
bool WaitForFrames(const Application& app, std::int32_t frames, std::int32_t timeoutMs, bool playing,
                   const std::function<bool()>& stopped = {});
