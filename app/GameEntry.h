#pragma once
// The program entry's steps, apart from main() so tests reach them: the level name from the
// command line, where the registry file is, and the application's life with its exit status.
#include <iosfwd>
#include <string>

// The arguments joined by single blanks make the command line. A line that starts with '"' loses
// that quote and its last character (normally the closing quote); an empty line gives
// "default.lev".
std::string LevelNameFromArguments(int argc, const char* const* argv);

// $KIV_REGISTRY when set, else "kiv/registry.ini" under $XDG_CONFIG_HOME or, without it, under
// $HOME/.config; empty when none of them is set. Null arguments stand for unset variables.
std::string RegistryFilePath(const char* kivRegistry, const char* xdgConfigHome, const char* home);

// Builds the application, initialises it (its window) and runs it, then destroys it. An error that
// escapes is shown in a message box. The exit status: 1 when Init fails, an error stopped the game
// or escapes, or the game thread failed; else 0.
int RunGame(const std::string& levelName, const std::string& registryFile, std::ostream& startupLog);
