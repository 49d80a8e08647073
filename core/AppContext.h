#pragma once
// What events, loaders and world objects reach of the application. The Application implements it;
// tests use a small implementation of their own. It grows as the services that need it arrive.
class EventQueue;
struct Preferences;

class AppContext {
public:
    virtual ~AppContext() = default;

    // Stamped with the system millisecond timer.
    virtual EventQueue& RealTimeQueue() = 0;
    // Stamped with the game clock; run only while playing.
    virtual EventQueue& GameTimeQueue() = 0;
    virtual const Preferences& Prefs() const = 0;

protected:
    AppContext() = default;
    AppContext(const AppContext&) = default;
    AppContext& operator=(const AppContext&) = default;
};
