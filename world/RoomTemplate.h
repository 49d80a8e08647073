#pragma once
// The content of one room file ("kiv", block type 10): the room's drawables, lights, camera,
// texture names, portals, stored lightmaps and anchors, read once and shared by every room of a
// level that names the file. Reads versions 1 to 3 and always writes version 3.
//
// Lighting, uploads and drawing of a template live in a file of their own; they work on the parts
// below and touch the renderer only on the render thread.
#include "core/BlockTypes.h"
#include "world/Drawable.h"
#include "world/NavRegion.h"
#include "world/ShadowMapSet.h"
#include "world/TemplateUploadEvent.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

class BlockReader;
class ColorBufferSet;
class DrawableList;
class KivAnchor;
class KivCamera;
class ObjectList;
class Portal;
class TextureNameList;

class RoomTemplate : public Drawable {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::RoomTemplate;
    static constexpr std::int32_t FileVersion = 3;

    // Every part null.
    RoomTemplate();
    // The record after the block header, every part checked as it arrives; a failed check is a
    // KivError "Bad Kiv file (...)" naming the part, and nothing read stays allocated. A list of
    // door meshes becomes portals 1, 2, 3 ... in file order. Floor regions are not built here.
    RoomTemplate(BlockReader& reader, std::int32_t version);
    // Takes the parts; the box spans the objects and the portals.
    RoomTemplate(std::unique_ptr<Drawable> objects, std::unique_ptr<::Light> lights,
                 std::unique_ptr<TextureNameList> textures, std::unique_ptr<KivCamera> camera,
                 std::unique_ptr<DrawableList> portals, std::unique_ptr<ObjectList> lightmaps,
                 std::unique_ptr<DrawableList> anchors);
    // Rooms share one template by pointer; a copy would duplicate textures and lightmaps.
    RoomTemplate(const RoomTemplate&) = delete;
    RoomTemplate& operator=(const RoomTemplate&) = delete;
    ~RoomTemplate() override;

    // "Kiv Room: ", then the identities of the object list, light list and camera, then of the
    // texture list; the parts print their own dumps.
    void Dump(std::ostream& out) const override;
    // Version 3 with all seven parts; a missing part is written empty, so the file always reads.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }

    // The object list answers these.
    bool LightBy(std::int32_t context, const ::Light& light) override;
    void Prepare(Renderer& renderer) override;
    std::int32_t TriangleCount() const override;
    std::int32_t VertexCount() const override;
    std::int32_t ExportFaces(std::int32_t& indexBase, std::vector<ExportedFace>& faces,
                             std::int32_t& faceGroups) const override;
    std::int32_t CopyVertices(std::vector<Vertex3>& out) const override;
    void ReleaseLightmaps() override;

    // Lighting, drawing and the renderer's resources (RoomTemplateDrawing.cpp).
    using Drawable::Light;
    // Vertex lighting by the room's lights, into the set's buffers when one is given; with the
    // ShadowMaps preference also new shadow maps. The old maps go first, released on the render
    // thread.
    void Light(Renderer& renderer, ColorBufferSet* colours);
    // The objects' DrawMembers with the set, then the markers.
    void DrawContents(Renderer& renderer, ColorBufferSet* colours);
    // DrawContents in the frame given by placement.
    void DrawAt(Renderer& renderer, const Matrix34& placement, ColorBufferSet* colours);
    // Whether DrawContents puts only colours of alpha 1: no texture names, no markers, and
    // nothing but meshes among the objects. Blending such a model leaves the picture as it is.
    bool DrawsOpaque() const;
    // The stored lightmaps as a blended pass over what was drawn.
    void DrawLightmapPass(Renderer& renderer) override;
    // UploadResourcesNow on the render thread; from any other thread a TemplateUploadEvent.
    void UploadResources(Renderer& renderer);
    // While holding the render token: loads the textures, queues the lightmaps' uploads, binds
    // both to the meshes and lights the room. Off the render thread, or while a frame holds the
    // token, a TemplateUploadEvent stamped now tries again on a later pass of the queue.
    void UploadResourcesNow(Renderer& renderer);
    // Milliseconds the uploads since the last level load took, textures, lightmaps and lighting,
    // for the exit statistics; Level::UploadTemplates starts it afresh.
    static std::atomic<std::int32_t> lastUploadMs;
    // The meshes let go of textures, lightmaps and shadow maps; then the textures are given back,
    // the lightmaps and shadow maps released and all of them deleted. On the render thread with
    // the token that happens at once; otherwise the template forgets them at once and events do
    // the rest.
    void ReleaseResources(Renderer& renderer);

    // Over the Portal members of the portal list: the largest id (0 when none), and the first
    // portal of an id (null when none).
    std::int32_t MaxPortalId() const;
    Portal* FindPortal(std::int32_t id) const;
    // The same over the KivAnchor members of the anchor list.
    std::int32_t MaxAnchorId() const;
    KivAnchor* FindAnchor(std::int32_t id) const;

    // Floor regions and floor queries (FloorRegions.cpp). Regions come from the floor faces
    // (normal z above floorCos) of the TriMesh members of the object list; building replaces any
    // regions built before.
    void BuildFloorRegions(float floorCos);
    // The level loader's call after reading: builds the regions unless there are some already.
    void EnsureFloorRegions(float floorCos);
    // Outlines every region ring in the marker list: yellow, holes red.
    void DrawFloorRegions();
    // The heights of the floors under the point's x and y, region by region, at most
    // MaxFloorHeights of them.
    std::vector<float> FloorHeightsAt(const Vertex3& point) const;
    // Whether a walker gets from one point to the other along the straight line over the floors:
    // no step up of 2 or more (floors climbLimit or more above are another storey and ignored),
    // no drop of 2 or more, no gap wider than width / 2.
    bool FloorPathExists(const Vertex3& from, const Vertex3& to, float climbLimit, float width) const;

    // The loaders' call after reading, on the loading thread: the object list's meshes build their
    // triangle trees now rather than in the first frame that collides. A template built in code
    // skips it; its meshes build their trees on first use.
    void BuildTriangleTrees();

    // Debug markers (Markers.cpp): a tetrahedron of the given edge length standing on the point,
    // and a ribbon of the given width over the line from one point to the other (nothing when
    // they are equal). Without a list they go to the template's marker list, made when missing.
    void AddPointMarker(const Vertex3& point, float size, const Vertex3& colour, DrawableList* list = nullptr);
    void AddLineMarker(const Vertex3& from, const Vertex3& to, const Vertex3& colour, float width,
                       DrawableList* list = nullptr);

    // Normally a DrawableList; the template's box is its box.
    std::unique_ptr<Drawable> objects;
    // Normally a LightList.
    std::unique_ptr<::Light> lights;
    std::unique_ptr<TextureNameList> textures;
    std::unique_ptr<KivCamera> camera;
    // Portals, or in a list as read that mixes them, door meshes too.
    std::unique_ptr<DrawableList> portals;
    // Debug shapes; null until something adds one.
    std::unique_ptr<DrawableList> markers;
    std::unique_ptr<DrawableList> anchors;
    // The room file's name as the level names it; empty as read.
    std::string fileName;
    std::unique_ptr<ObjectList> lightmaps;
    // Walkable floor, built after loading; the regions point into the object list's meshes.
    std::vector<std::unique_ptr<NavRegion>> floorRegions;
    // The run-time shadow maps of the last lighting; the meshes point into them.
    std::unique_ptr<ShadowMapSet> shadowMaps;

private:
    void ConvertPortalList();
    void LightRoom(Renderer& renderer, ColorBufferSet* colours, bool tokenHeld);
    // The meshes forget the shadow maps, which are released now when tokenHeld says this thread
    // may, else on the render thread by an event.
    void DropShadowMaps(Renderer& renderer, bool tokenHeld);

    // Last, so queued uploads are cut before any part goes.
    TemplateUploadAnchor uploadAnchor_{*this};
};
