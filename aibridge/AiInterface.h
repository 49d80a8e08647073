#pragma once
// The game's one binding of the AI library. The application makes it while it is built and binds
// it at once, so the AI thread runs before the window exists. Until the library loader arrives
// nothing is loaded: the game runs without AI.
#include <string>

class AppContext;

class AiInterface {
public:
    AiInterface() = default;
    AiInterface(const AiInterface&) = delete;
    AiInterface& operator=(const AiInterface&) = delete;

    // Keeps the application whose world the callbacks read, then loads the library of that name
    // and starts it. Whether all of that succeeded: for now it never does.
    bool Bind(const std::string& library, AppContext& application);

    // The application given to Bind; null before.
    AppContext* Application() const { return application_; }

private:
    AppContext* application_ = nullptr;
};
