#pragma once
// A benchmark's world whose level nets the grid builder makes as a level load does: a node grid
// with top links, no edge nodes, square cells, and no install folder of the game.
#include "tests/support/FakeWorld.h"

inline void UseGridBuilderNets(FakeWorld& world)
{
    world.app.installDir = "/nonexistent/kiv-bench";
    Preferences& prefs = world.app.prefs;
    prefs.graphics.createNodes = true;
    prefs.graphics.createTopLinks = true;
    prefs.nodes.edgeNodes = false;
    prefs.nodes.hexNodeGrid = false;
    prefs.Derive();
}
