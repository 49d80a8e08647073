#pragma once
// Message boxes for what the player must read before the program goes on: errors that end the
// game, and the statistics box at exit. A box waits for its OK. Headless runs send every box to a
// log file instead, since no one would ever click it.
#include <string>

// The caption of every box the engine shows.
inline constexpr const char* EngineCaption = "Kiv Engine v0.08";

// From now on each box is appended to the file as one record (caption, a tab, the text, a line
// feed) and returns at once; an empty path shows boxes on the screen again. Set before other
// threads start.
void SetMessageBoxLog(const std::string& path);

// Shows the box and waits for its OK. When no box can be shown (no display, or the log cannot be
// written), the caption and text go to the standard error instead. Off the main thread the box is
// handed to the main thread, which shows it when it runs its posted work (at the latest after its
// loop ends), and the caller goes on at once; a log is written at once from any thread.
void ShowMessageBox(const std::string& caption, const std::string& text);
