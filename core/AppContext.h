#pragma once
// What events, loaders and world objects reach of the application. The Application implements it;
// tests use a small implementation of their own. It grows as the services that need it arrive.
#include <cstdint>
#include <string>
#include <thread>

class Archive;
class AutoResetEvent;
class EventQueue;
class HudManager;
class Renderer;
class TextureManager;
struct Preferences;

class AppContext {
public:
    virtual ~AppContext() = default;

    // Stamped with the system millisecond timer.
    virtual EventQueue& RealTimeQueue() = 0;
    // Stamped with the game clock; run only while playing.
    virtual EventQueue& GameTimeQueue() = 0;
    virtual const Preferences& Prefs() const = 0;
    // The window's renderer; null before the render thread made it and after it is gone.
    virtual Renderer* GetRenderer() = 0;
    // Held while a frame is drawn; texture uploads and pauses take it too.
    virtual AutoResetEvent& RenderToken() = 0;
    // The thread that owns the rendering context (the game thread).
    virtual std::thread::id RenderThread() const = 0;
    // The system millisecond timer that stamps the real-time queue.
    virtual std::int32_t SystemTime() const = 0;
    // Where data files are looked up first: the open level's archive chained in front of the
    // application's archives; null when there is none.
    virtual Archive* Archives() = 0;
    // The current level's "ForceJPG" setting; false without a level.
    virtual bool ForceJPG() const = 0;
    // The render thread's shared textures; null before that thread made them and after they went.
    virtual TextureManager* Textures() { return nullptr; }
    // The game thread's HUD manager; null before that thread made it and after it is gone.
    virtual HudManager* Hud() { return nullptr; }
    // The game clock in milliseconds, which stamps the game-time queue; 0 before it runs.
    virtual std::int32_t GameTime() const { return 0; }
    // The install directory; empty when there is none.
    virtual const std::string& InstallDir() const
    {
        static const std::string none;
        return none;
    }

protected:
    AppContext() = default;
    AppContext(const AppContext&) = default;
    AppContext& operator=(const AppContext&) = default;
};
