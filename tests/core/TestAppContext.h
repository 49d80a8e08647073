#pragma once
// The application as tests see it: the two queues, owned by the context and stamped with it.
#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "core/Preferences.h"

class TestAppContext : public AppContext {
public:
    TestAppContext()
    {
        realTime.SetOwner(this);
        gameTime.SetOwner(this);
    }

    EventQueue& RealTimeQueue() override { return realTime; }
    EventQueue& GameTimeQueue() override { return gameTime; }
    const Preferences& Prefs() const override { return prefs; }

    EventQueue realTime;
    EventQueue gameTime;
    Preferences prefs;
};
