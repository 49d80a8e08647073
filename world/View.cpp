/*
 * Takes the starting room and eye placement from a level, then passes camera and lens to the
 * window's renderer before the room draws.
 */
#include "world/View.h"

#include "render/KivCamera.h"
#include "render/Renderer.h"
#include "world/Level.h"
#include "world/Room.h"
#include "world/RoomTemplate.h"

View::View(ViewWindow* window, Level* level) : window(window), level_(level)
{
    room = level ? level->StartRoom() : nullptr;
    if (room && room->GetTemplate().camera)
        matrix = room->GetTemplate().camera->GetMatrix();
}

void View::Draw()
{
    Renderer* renderer = window ? window->GetRenderer() : nullptr;
    if (!renderer || !room)
        return;
    renderer->SetCameraMatrix(matrix);
    renderer->SetFocal(focal);
    renderer->SetNearFar(nearDistance, farDistance);
    // The starting clip box spans -1 to 1 on both axes.
    room->Draw(*renderer, matrix, BBox2({-1.0f, -1.0f}, {1.0f, 1.0f}), 0, nullptr);
}
