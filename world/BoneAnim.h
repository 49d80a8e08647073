#pragma once
// Skinned meshes: a triangle mesh whose vertices its bones rewrite from a rest pose, one frame at
// a time. Bones move their vertices rigidly by one matrix per frame (MatrixBone), store every
// frame's position of each vertex (KeyBone) or leave them alone (StaticBone). A BoneAnim is read
// from a file or built from a key-framed vertex pool by finding the vertices that move together.
//
// One BoneAnim is shared by every object whose model holds it, and the game, loading and AI
// threads pose it for their own times: posing and whatever reads the posed mesh (drawing,
// lighting, the hit tests) run under the mesh's own lock.
#include "core/BlockTypes.h"
#include "core/GameObject.h"
#include "core/Matrix34.h"
#include "world/TriMesh.h"

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <vector>

class BinaryReader;
class BlockReader;
class VertexPool;

class Bone : public GameObject {
public:
    static constexpr std::int32_t BoneCategory = 4;

    std::int32_t Category() const override { return BoneCategory; }
    // "Verts:", then each vertex index on a line of its own.
    void Dump(std::ostream& out) const override;

    // Poses this bone's vertices of the mesh for frame; a frame the bone does not have changes
    // nothing. The indices must have been checked against out (CheckIndices).
    virtual void Apply(std::vector<Vertex3>& out, std::int32_t frame) const = 0;
    virtual void SetRestVertices(const std::vector<Vertex3>* rest);
    // KivError naming fileName unless every index lies within the mesh (and, for a bone that
    // moves its rest vertices, within restCount).
    virtual void CheckIndices(std::int32_t meshCount, std::int32_t restCount, const std::string& fileName) const;

    const std::vector<std::int32_t>& Vertices() const { return vertices_; }

protected:
    Bone() = default;
    explicit Bone(std::vector<std::int32_t> vertices) : vertices_(std::move(vertices)) { }
    // The shared base fields: a count, then that many indices.
    void ReadVertices(BinaryReader& reader);
    // The block header and the base fields.
    void WriteHeaderAndVertices(std::ostream& out) const;

    std::vector<std::int32_t> vertices_;
};

class StaticBone : public Bone {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::StaticBone;

    StaticBone() = default;
    explicit StaticBone(std::vector<std::int32_t> vertices) : Bone(std::move(vertices)) { }
    explicit StaticBone(BinaryReader& reader);

    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    void Apply(std::vector<Vertex3>&, std::int32_t) const override { }

    void AddVertex(std::int32_t index) { vertices_.push_back(index); }
};

class MatrixBone : public Bone {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::MatrixBone;

    // One matrix per frame.
    MatrixBone(std::vector<std::int32_t> vertices, std::vector<Matrix34> matrices);
    explicit MatrixBone(BinaryReader& reader);

    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    // out[i] = matrix[frame] x rest[i] for each of the bone's vertices.
    void Apply(std::vector<Vertex3>& out, std::int32_t frame) const override;
    void SetRestVertices(const std::vector<Vertex3>* rest) override { rest_ = rest; }
    void CheckIndices(std::int32_t meshCount, std::int32_t restCount, const std::string& fileName) const override;

    std::int32_t FrameCount() const { return static_cast<std::int32_t>(matrices_.size()); }
    const std::vector<Matrix34>& Matrices() const { return matrices_; }

private:
    std::vector<Matrix34> matrices_;
    // The BoneAnim's; null until set.
    const std::vector<Vertex3>* rest_ = nullptr;
};

class KeyBone : public Bone {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::KeyBone;

    // No vertices yet, over frameCount frames.
    explicit KeyBone(std::int32_t frameCount);
    explicit KeyBone(BinaryReader& reader);

    // The base, the frame count, then all vertices' positions of frame 0, of frame 1, and so on.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    // out[i] = the stored position of vertex i in frame.
    void Apply(std::vector<Vertex3>& out, std::int32_t frame) const override;

    // Adds vertex index with its position in every frame (frameCount of them).
    void AddVertex(std::int32_t index, const std::vector<Vertex3>& track);

    std::int32_t FrameCount() const { return frameCount_; }
    // Position of the bone's k-th vertex in frame.
    const Vertex3& Position(std::int32_t k, std::int32_t frame) const
    {
        return tracks_[static_cast<std::size_t>(k) * static_cast<std::size_t>(frameCount_) +
                       static_cast<std::size_t>(frame)];
    }

private:
    std::int32_t frameCount_ = 0;
    // Vertex by vertex, each vertex's frames together, so adding a vertex only appends.
    std::vector<Vertex3> tracks_;
};

class BoneList : public Bone {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::BoneList;

    BoneList() = default;
    // Bone blocks up to the end block; any other object is a KivError naming the stream.
    explicit BoneList(BlockReader& reader);

    // "Bones List:", then each bone's dump.
    void Dump(std::ostream& out) const override;
    // Its header, each bone's block, the end block.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    void Apply(std::vector<Vertex3>& out, std::int32_t frame) const override;
    void SetRestVertices(const std::vector<Vertex3>* rest) override;
    void CheckIndices(std::int32_t meshCount, std::int32_t restCount, const std::string& fileName) const override;

    void Append(std::unique_ptr<Bone> bone);
    const std::vector<std::unique_ptr<Bone>>& Bones() const { return bones_; }

private:
    std::vector<std::unique_ptr<Bone>> bones_;
};

class BoneAnim : public TriMesh {
public:
    static constexpr std::int32_t BlockTypeId = BlockType::BoneAnim;

    // The mesh fields, frame count, period, rest vertex count, key times, rest vertices, then the
    // bone list as a block. Every bone index is checked against the mesh and the rest vertices.
    BoneAnim(BlockReader& reader, std::int32_t version);
    // Finds the bones of a key-framed pool whose frames are meshes of one vertex layout; KivError
    // otherwise. The pool stays the caller's.
    explicit BoneAnim(const VertexPool& pool);
    BoneAnim(const BoneAnim&) = delete;
    BoneAnim& operator=(const BoneAnim&) = delete;

    // Prints nothing.
    void Dump(std::ostream&) const override { }
    // The mesh as version 2 under type 21, then the fields above.
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override { return BlockTypeId; }
    bool IsStaticGeometry() const override { return false; }

    // Poses the mesh for frame (limited to the frames) unless it already shows it.
    void ApplyFrame(std::int32_t frame);
    // The frame drawing and the sweep and contact queries show at time t (milliseconds, fractional
    // for queries): the place of t - t0 in the period, spread evenly over the frames; a time
    // before the first key shows frame 0.
    std::int32_t FrameAt(double t) const;
    // The frame the ray and segment queries show at time t: the place of t in the period, less
    // t0, spread evenly over the frames and limited to them.
    std::int32_t QueryFrameAt(double t) const;
    // Posed for the renderer's frame time.
    void Draw(Renderer& renderer, ColorBufferBase* colours) override;
    // Posed for frame, drawn in the frame given by placement.
    void DrawFrame(Renderer& renderer, const Matrix34& placement, std::int32_t frame);
    // The box of the mesh as drawing poses it at time t.
    BBox BoxAt(double t);

    // The mesh as it stands, under the lock: lighting runs while other threads pose it.
    void Light(std::int32_t context, const ::Light& light, ColorBufferBase* colours,
               const Matrix34& placement) override;
    bool LightBy(std::int32_t context, const ::Light& light) override;

    // The hit tests pose the mesh for their time first (QueryFrameAt for the ray and segment
    // tests, FrameAt for the sweep and contacts), with the triangles' planes following the pose,
    // then ask the mesh. The box they test against first holds the whole animation.
    bool RayHitsAny(float time, const Ray& ray) override;
    bool SegmentHitsAny(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override;
    bool SegmentNearestHit(float time, const Vertex3& start, const Vertex3& end, SegmentHit* hit) override;
    bool Collide(float time, const BBox& box, const Vertex3& displacement, float floorCos,
                 SweepResult& result) override;
    // Nothing unless the mover's box (the probe cache's, else the probe's own cylinder box) meets
    // the animation's. The mesh goes into the probe's cache once, whole (triangle -1): its
    // triangles move with the pose, so a later pass must pose it again rather than trust them.
    // Its own pass runs with the cache withheld.
    bool CollectContacts(float time, const ContactProbe& probe, ContactList& contacts) override;

    std::int32_t FrameCount() const { return static_cast<std::int32_t>(keyTimes_.size()); }
    std::int32_t Period() const { return period_; }
    std::int32_t CurrentFrame() const { return currentFrame_; }
    const std::vector<std::int32_t>& KeyTimes() const { return keyTimes_; }
    const std::vector<Vertex3>& RestVertices() const { return restVertices_; }
    const BoneList& Bones() const { return *bones_; }

    // Statistics of the last BoneAnim read, for the exit report: matrix bones, vertices of matrix
    // and key bones, vertices of key bones. Reset when a BoneAnim is read.
    static std::atomic<std::int32_t> statBones;
    static std::atomic<std::int32_t> statBoneVertices;
    static std::atomic<std::int32_t> statKeyVertices;

private:
    // Every frame applied to posed in turn, each extending the box; the frame the mesh shows
    // stays unknown (-1).
    void ExtendBoxOverFrames(std::vector<Vertex3>& posed);
    // ApplyFrame with the lock held.
    void Pose(std::int32_t frame);
    // Pose, then the planes of the frame, with the lock held.
    void PoseForQuery(std::int32_t frame);

    // Held while the mesh is posed and while the posed mesh is read. Recursive so that an
    // operation that reaches another of the mesh's own cannot lock itself out.
    std::recursive_mutex poseMutex_;
    // The frame the triangles' planes were computed for; -1 for none.
    std::int32_t planesFrame_ = -1;
    std::unique_ptr<BoneList> bones_;
    std::vector<Vertex3> restVertices_;
    // The frame the mesh vertices show; -1 until one is applied.
    std::int32_t currentFrame_ = -1;
    // Milliseconds of one cycle, at least 1.
    std::int32_t period_ = 1;
    // One per frame; the first starts the cycle.
    std::vector<std::int32_t> keyTimes_;
};
