#pragma once
// What one 3-D picture is drawn from: an eye placement in a room, the object the eye follows, the
// lens, the window that gives the renderer, and the level. A plain value: it owns nothing.
#include "core/Matrix34.h"

class Level;
class Renderer;
class Room;
class WorldObject;

// What a view asks of the window it is shown in. The game window implements it.
class ViewWindow {
public:
    virtual ~ViewWindow() = default;
    // Null while the window has no renderer.
    virtual Renderer* GetRenderer() = 0;

protected:
    ViewWindow() = default;
    ViewWindow(const ViewWindow&) = default;
    ViewWindow& operator=(const ViewWindow&) = default;
};

class View {
public:
    static constexpr float DefaultFocal = 26.25f;
    static constexpr float DefaultNear = 1.5f;
    static constexpr float DefaultFar = 40000.0f;

    View() = default;
    // From the level's start room and its template's camera; with no such room, the identity
    // placement and no room.
    View(ViewWindow* window, Level* level);

    void SetObject(WorldObject* object) { followed_ = object; }
    WorldObject* GetObject() const { return followed_; }
    Level* GetLevel() const { return level_; }

    // Camera and lens to the window's renderer, then the room draws itself and what its portals
    // show. Nothing without a room or a renderer.
    void Draw();

    // Camera to room coordinates.
    Matrix34 matrix;
    float focal = DefaultFocal;
    float nearDistance = DefaultNear;
    float farDistance = DefaultFar;
    ViewWindow* window = nullptr;
    // Where drawing starts.
    Room* room = nullptr;

private:
    WorldObject* followed_ = nullptr;
    Level* level_ = nullptr;
};
