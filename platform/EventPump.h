#pragma once
// The main thread's side of SDL: started once at the program's entry, it owns the event queue the
// window's events arrive on. Any thread may post to that queue; only the main thread (the one that
// called StartPlatform) waits on it, pumps it and runs the work posted to it.
#include "platform/WindowEvent.h"

#include <cstdint>
#include <functional>

// Starts SDL's event layer on the calling thread, which becomes the main thread. From then on the
// process's SIGINT and SIGTERM arrive as Close events. False when SDL cannot start at all.
bool StartPlatform();
// Starts SDL's video layer and the GL library (once; they stay until the process ends). False
// when there is no video.
bool StartVideo();
// True on the main thread, and on every thread before StartPlatform.
bool OnMainThread();

// The next event, waiting for one. Main thread only.
WindowEvent WaitEvent();
// The next pending event without waiting; false when there is none. Main thread only.
bool PollEvent(WindowEvent& event);

// Any thread.
void PostWake();
void PostClose();
void PostQuit();
void PostCommand(std::int32_t command, std::int64_t param);
// Queues work for the main thread and wakes it; the poster does not wait. Work queued before
// StartPlatform waits for RunMainThreadWork all the same.
void PostToMainThread(std::function<void()> work);
// Runs the queued work in posting order, work posted meanwhile included. Main thread only.
void RunMainThreadWork();
