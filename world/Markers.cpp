/*
 * Builds small untextured meshes that mark points and lines in a room and gathers them in drawable
 * lists. The two Make functions hand a finished mesh to the caller; RoomTemplate's methods append
 * it to the list they are given, or else to the room's own. DeleteMarkerList gives a list up: it
 * is destroyed at once on the render thread and otherwise travels in an event on the real-time
 * queue.
 */
#include "world/Markers.h"

#include "core/AppContext.h"
#include "core/EventQueue.h"
#include "world/DrawableList.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <cmath>
#include <thread>
#include <utility>

namespace {

// Untextured triangles in one colour, lit white, with planes and box: ready to draw.
void Finish(TriMesh& mesh, const Vertex3& colour)
{
    for (Triangle& t : mesh.triangles) {
        t.textureNumber = -1;
        t.material = colour;
    }
    mesh.ComputePlanes();
    mesh.SetBaseColor(Vertex3(1.0f, 1.0f, 1.0f));
    mesh.RecomputeBox();
}

DrawableList& ListOf(std::unique_ptr<DrawableList>& own, DrawableList* given)
{
    // A given list wins and leaves the room's own untouched; that one is made only when first
    // needed.
    if (given)
        return *given;
    if (!own)
        own = std::make_unique<DrawableList>();
    return *own;
}

} // namespace

std::unique_ptr<TriMesh> MakePointMarker(const Vertex3& point, float size, const Vertex3& colour)
{
    auto mesh = std::make_unique<TriMesh>(4, 0, 3);
    const float x = point.x;
    const float y = point.y;
    const float z = point.z;
    // A pyramid with edges of length size, the centre of its base on point. For size 2 the tip is
    // 1.633 up and the base corners lie 1.155 from the point. The triangles all share the tip; the
    // base stays open.
    mesh->vertices[0] = Vertex3(x, y, z + size * 0.81649658f);
    mesh->vertices[1] = Vertex3(x + size / 2.0f, y - size * 0.288675134f, z);
    mesh->vertices[2] = Vertex3(x, y + size * 0.577350269f, z);
    mesh->vertices[3] = Vertex3(x - size / 2.0f, y - size * 0.288675134f, z);
    mesh->triangles[0].vertices = {0, 3, 1};
    mesh->triangles[1].vertices = {0, 1, 2};
    mesh->triangles[2].vertices = {0, 2, 3};
    Finish(*mesh, colour);
    return mesh;
}

std::unique_ptr<TriMesh> MakeLineMarker(const Vertex3& from, const Vertex3& to, const Vertex3& colour, float width)
{
    if (from == to)
        return nullptr;
    auto mesh = std::make_unique<TriMesh>(4, 0, 2);
    if (from.x == to.x && from.y == to.y) {
        // A vertical line would make r zero in the other branch. The sign of m follows the line's
        // direction, so the winding faces the same way going up or down.
        const float m = to.z < from.z ? -width / 2.0f : width / 2.0f;
        mesh->vertices[0] = to + Vertex3(width, m, 0.0f);
        mesh->vertices[1] = to + Vertex3(width, -m, 0.0f);
        mesh->vertices[2] = from + Vertex3(width, -m, 0.0f);
        mesh->vertices[3] = from + Vertex3(width, m, 0.0f);
    } else {
        const Vertex3 u = (to - from).Normalized();
        const float r = std::sqrt(u.x * u.x + u.y * u.y);
        const float l = u.x / r;
        const float k = u.y / r;
        // Up, square to the line; and sideways, level.
        const Vertex3 n(-u.z * l, -u.z * k, r);
        const Vertex3 q(-k, l, 0.0f);
        // The strip is one width wide and lifted one width along n. For a line along x and width
        // 0.2, o1 is (0, 0.1, 0.2) and o2 is (0, -0.1, 0.2).
        const Vertex3 o1 = (n + q * 0.5f) * width;
        const Vertex3 o2 = (n - q * 0.5f) * width;
        mesh->vertices[0] = to + o2;
        mesh->vertices[1] = to + o1;
        mesh->vertices[2] = from + o1;
        mesh->vertices[3] = from + o2;
    }
    mesh->triangles[0].vertices = {0, 1, 2};
    mesh->triangles[1].vertices = {0, 2, 3};
    Finish(*mesh, colour);
    return mesh;
}

void RoomTemplate::AddPointMarker(const Vertex3& point, float size, const Vertex3& colour, DrawableList* list)
{
    std::unique_ptr<TriMesh> mesh = MakePointMarker(point, size, colour);
    ListOf(markers, list).Append(std::move(mesh));
}

void RoomTemplate::AddLineMarker(const Vertex3& from, const Vertex3& to, const Vertex3& colour, float width,
                                 DrawableList* list)
{
    std::unique_ptr<TriMesh> mesh = MakeLineMarker(from, to, colour, width);
    // Tested before ListOf, so a line of no length does not create an empty list.
    if (mesh)
        ListOf(markers, list).Append(std::move(mesh));
}

// ---- deleting a marker list ----

MarkerListDeleteEvent::MarkerListDeleteEvent(std::unique_ptr<DrawableList> markers) : markers_(std::move(markers))
{
}

MarkerListDeleteEvent::~MarkerListDeleteEvent() = default;

void MarkerListDeleteEvent::Execute()
{
    // An event destroyed without running frees the list through its member instead.
    markers_.reset();
}

void DeleteMarkerList(AppContext& app, std::unique_ptr<DrawableList> markers)
{
    if (!markers)
        return;
    if (std::this_thread::get_id() == app.RenderThread()) {
        markers.reset();
        return;
    }
    // The event takes over the list and is posted for the current system time, without added
    // delay.
    app.RealTimeQueue().Post(app.SystemTime(), std::make_unique<MarkerListDeleteEvent>(std::move(markers)));
}
