#pragma once
// Debug markers: small untextured meshes that make node positions, links and floor outlines
// visible. They live in a marker list (a DrawableList) of a room or of its template; adding them
// to a template is RoomTemplate::AddPointMarker and AddLineMarker.
#include "core/Event.h"
#include "core/Vertex3.h"

#include <memory>

class AppContext;
class DrawableList;
class TriMesh;

// A tetrahedron of edge length size standing on point, in colour.
std::unique_ptr<TriMesh> MakePointMarker(const Vertex3& point, float size, const Vertex3& colour);
// A ribbon of the given width lying over the line from one point to the other (raised by the
// width), in colour; null when the points are equal. A vertical line gets an upright ribbon
// beside it.
std::unique_ptr<TriMesh> MakeLineMarker(const Vertex3& from, const Vertex3& to, const Vertex3& colour, float width);

// Deletes a marker list that frames may still be drawing. The render thread draws them, so
// there the list goes at once; any other thread hands it over in an event on the real-time
// queue, which the render thread runs between frames. The caller detaches the list first.
void DeleteMarkerList(AppContext& app, std::unique_ptr<DrawableList> markers);

// Carries a detached marker list to the render thread, which deletes it when the event runs (or
// when the queue is flushed).
class MarkerListDeleteEvent final : public Event {
public:
    explicit MarkerListDeleteEvent(std::unique_ptr<DrawableList> markers);
    ~MarkerListDeleteEvent() override;

    void Execute() override;

private:
    std::unique_ptr<DrawableList> markers_;
};
