/*
 * Each override hands out a public field, so a test changes what the code under test sees by
 * assigning that field, and the next call returns the new value.
 */
#pragma once
// The application as tests see it: the two queues, owned by the context and stamped with it.
#include "core/AppContext.h"
#include "core/AutoResetEvent.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

class TestAppContext : public AppContext {
public:
    TestAppContext()
    {
        // The members are already constructed when this body runs, though they are declared
        // further down.
        realTime.SetOwner(this);
        gameTime.SetOwner(this);
    }

    EventQueue& RealTimeQueue() override { return realTime; }
    EventQueue& GameTimeQueue() override { return gameTime; }
    const Preferences& Prefs() const override { return prefs; }
    Renderer* GetRenderer() override { return renderer; }
    AutoResetEvent& RenderToken() override { return renderToken; }
    std::thread::id RenderThread() const override { return renderThread; }
    // An atomic read, so one thread may set the time while another asks for it.
    std::int32_t SystemTime() const override { return systemTime.load(); }
    Archive* Archives() override { return archive; }
    bool ForceJPG() const override { return forceJpg; }
    TextureManager* Textures() override { return textures; }
    HudManager* Hud() override { return hud; }
    const std::string& InstallDir() const override { return installDir; }

    EventQueue realTime;
    EventQueue gameTime;
    Preferences prefs;
    // Null until a test sets it; this class does not delete what it points to.
    Renderer* renderer = nullptr;
    AutoResetEvent renderToken;
    // Starts as the thread that constructs the context; a test rendering on another thread must
    // assign that one's id.
    std::thread::id renderThread = std::this_thread::get_id();
    // The system timer as the test sets it.
    std::atomic<std::int32_t> systemTime{0};
    Archive* archive = nullptr;
    bool forceJpg = false;
    TextureManager* textures = nullptr;
    HudManager* hud = nullptr;
    std::string installDir;
};
