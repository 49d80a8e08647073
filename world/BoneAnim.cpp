#include "world/BoneAnim.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "world/BlockChecks.h"
#include "world/VertexPool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <optional>
#include <ostream>

namespace {

constexpr std::int32_t BoneVersion = 1;

// Groups of at most this many vertices are key-framed without looking for a matrix.
constexpr std::size_t MaxKeyGroup = 4;

bool ValidIndex(std::int32_t index, std::size_t size)
{
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// A cycle length as the animation code divides by it: at least 1 and within int32.
std::int32_t UsablePeriod(std::int64_t period)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(period, 1, std::numeric_limits<std::int32_t>::max()));
}

// Position of vertex v in frame f of the pool being converted.
class PoolFrames {
public:
    explicit PoolFrames(const VertexPool& pool)
    {
        if (pool.Count() == 0)
            throw KivError("Vertex pool without frames.");
        for (std::int32_t f = 0; f < pool.Count(); ++f) {
            const TriMesh* mesh = pool.FrameMesh(f);
            if (!mesh)
                throw KivError(FormatText("Vertex pool frame %d is not a mesh.", f));
            if (f > 0 && mesh->VertexCount() < meshes_[0]->VertexCount())
                throw KivError(FormatText("Vertex pool frame %d has %d vertices, frame 0 has %d.", f,
                                          mesh->VertexCount(), meshes_[0]->VertexCount()));
            meshes_.push_back(mesh);
        }
    }

    const TriMesh& First() const { return *meshes_[0]; }
    std::int32_t FrameCount() const { return static_cast<std::int32_t>(meshes_.size()); }
    std::int32_t VertexCount() const { return meshes_[0]->VertexCount(); }
    const Vertex3& P(std::int32_t v, std::int32_t f) const
    {
        return meshes_[static_cast<std::size_t>(f)]->vertices[static_cast<std::size_t>(v)];
    }
    std::vector<Vertex3> Track(std::int32_t v) const
    {
        std::vector<Vertex3> track;
        track.reserve(meshes_.size());
        for (std::int32_t f = 0; f < FrameCount(); ++f)
            track.push_back(P(v, f));
        return track;
    }

private:
    std::vector<const TriMesh*> meshes_;
};

float Distance(const Vertex3& a, const Vertex3& b)
{
    return std::sqrt((a - b).LengthSquared());
}

// Whether vertex i keeps its distance to every vertex of the group over all frames: no frame may
// move it by more than 0.001, and the moves above 0.0001 may add up to 0.0001 per frame at most.
bool MovesWith(const std::vector<std::int32_t>& group, std::int32_t i, const PoolFrames& pool)
{
    const std::int32_t n = pool.FrameCount();
    const float allowance = 0.0001f * static_cast<float>(n);
    float drift = 0.0f;
    for (std::int32_t b : group) {
        const float d0 = Distance(pool.P(b, 0), pool.P(i, 0));
        for (std::int32_t f = 1; f < n; ++f) {
            const float e = std::fabs(Distance(pool.P(b, f), pool.P(i, f)) - d0);
            if (e > 0.001f)
                return false;
            if (e > 0.0001f) {
                drift += e;
                if (drift > allowance)
                    return false;
            }
        }
    }
    return true;
}

// The frame spanned at a by the edges towards j and k: x along the first edge, y across both,
// z completing them; the translation is a's position.
Matrix34 Basis(const PoolFrames& pool, std::int32_t a, std::int32_t j, std::int32_t k, std::int32_t f)
{
    const Vertex3 u = pool.P(a, f) - pool.P(j, f);
    const Vertex3 w = pool.P(a, f) - pool.P(k, f);
    const Vertex3 across = u.Cross(w);
    return Matrix34(u.Normalized(), across.Normalized(), u.Cross(across).Normalized(), pool.P(a, f));
}

void NormaliseColumn(Matrix34& m, int column)
{
    const Vertex3 c = Vertex3{m.m[column], m.m[4 + column], m.m[8 + column]}.Normalized();
    m.m[column] = c.x;
    m.m[4 + column] = c.y;
    m.m[8 + column] = c.z;
}

// Edges too short for float precision give a basis whose cross products vanish, and so matrices
// of NaN; a pose must also stay where a stored vertex may lie.
bool CarriesGroupWithinReach(const std::vector<Matrix34>& matrices, const std::vector<std::int32_t>& group,
                             const PoolFrames& pool)
{
    for (const Matrix34& matrix : matrices) {
        for (std::int32_t v : group) {
            if (!BinaryReader::WithinReach(matrix.TransformPoint(pool.P(v, 0))))
                return false;
        }
    }
    return true;
}

// The rigid motion of a group, or nothing when no three of its vertices span a usable frame.
std::optional<std::vector<Matrix34>> GroupMatrices(const std::vector<std::int32_t>& group, const PoolFrames& pool)
{
    const std::size_t m = group.size();
    for (std::size_t a = 0; a < m; ++a) {
        for (std::size_t j = a + 1; j < m; ++j) {
            const Vertex3 u = pool.P(group[a], 0) - pool.P(group[j], 0);
            // Coincident vertices span no frame; a zero edge would give a singular basis and
            // non-finite matrices.
            if (u.LengthSquared() == 0.0f)
                continue;
            for (std::size_t k = j + 1; k < m; ++k) {
                const Vertex3 w = pool.P(group[a], 0) - pool.P(group[k], 0);
                if (w.LengthSquared() == 0.0f)
                    continue;
                // Between about 41 and 76 degrees apart.
                const float apart = (u.Normalized() - w.Normalized()).LengthSquared();
                if (!(apart > 0.5f && apart < 1.5f))
                    continue;
                const Matrix34 restInverse = Basis(pool, group[a], group[j], group[k], 0).Inverse();
                std::vector<Matrix34> matrices;
                matrices.reserve(static_cast<std::size_t>(pool.FrameCount()));
                for (std::int32_t f = 0; f < pool.FrameCount(); ++f) {
                    Matrix34 motion = Basis(pool, group[a], group[j], group[k], f).Multiply(restInverse);
                    for (int column = 0; column < 3; ++column)
                        NormaliseColumn(motion, column);
                    matrices.push_back(motion);
                }
                if (CarriesGroupWithinReach(matrices, group, pool))
                    return matrices;
            }
        }
    }
    return std::nullopt;
}

template <class T> std::vector<T> Allocate(std::size_t count, const char* failure)
{
    try {
        return std::vector<T>(count);
    } catch (const std::bad_alloc&) {
        throw KivError(failure);
    } catch (const std::length_error&) {
        throw KivError(failure);
    }
}

} // namespace

// ---- Bone ----

void Bone::Dump(std::ostream& out) const
{
    out << "Verts:\n";
    for (std::int32_t index : vertices_)
        out << index << '\n';
}

void Bone::SetRestVertices(const std::vector<Vertex3>*)
{
}

void Bone::CheckIndices(std::int32_t meshCount, std::int32_t, const std::string& fileName) const
{
    for (std::int32_t index : vertices_) {
        if (!ValidIndex(index, static_cast<std::size_t>(meshCount)))
            throw KivError(FormatText("%s: bone vertex %d outside the mesh's %d", fileName.c_str(), index, meshCount));
    }
}

void Bone::ReadVertices(BinaryReader& reader)
{
    const std::int32_t count = reader.ReadInt32();
    CheckCount(reader, count, 4, BytesLeft(reader), "bone vertex count");
    vertices_.resize(static_cast<std::size_t>(count));
    for (std::int32_t& index : vertices_)
        index = reader.ReadInt32();
}

void Bone::WriteHeaderAndVertices(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), BoneVersion);
    writer.WriteInt32(static_cast<std::int32_t>(vertices_.size()));
    for (std::int32_t index : vertices_)
        writer.WriteInt32(index);
}

// ---- StaticBone ----

StaticBone::StaticBone(BinaryReader& reader)
{
    ReadVertices(reader);
}

void StaticBone::Write(std::ostream& out) const
{
    WriteHeaderAndVertices(out);
}

// ---- MatrixBone ----

MatrixBone::MatrixBone(std::vector<std::int32_t> vertices, std::vector<Matrix34> matrices)
    : Bone(std::move(vertices)), matrices_(std::move(matrices))
{
}

MatrixBone::MatrixBone(BinaryReader& reader)
{
    ReadVertices(reader);
    const std::int32_t frames = reader.ReadInt32();
    CheckCount(reader, frames, 48, BytesLeft(reader), "matrix bone frame count");
    matrices_ = Allocate<Matrix34>(static_cast<std::size_t>(frames), "Couldn't allocate Matrices for MatrixBone.");
    for (Matrix34& matrix : matrices_)
        matrix = reader.ReadMatrix34();
    BoneAnim::statBones += 1;
    BoneAnim::statBoneVertices += static_cast<std::int32_t>(vertices_.size());
}

void MatrixBone::Write(std::ostream& out) const
{
    WriteHeaderAndVertices(out);
    BinaryWriter writer(out);
    writer.WriteInt32(FrameCount());
    for (const Matrix34& matrix : matrices_)
        writer.WriteMatrix34(matrix);
}

void MatrixBone::Apply(std::vector<Vertex3>& out, std::int32_t frame) const
{
    if (!rest_ || !ValidIndex(frame, matrices_.size()))
        return;
    const Matrix34& matrix = matrices_[static_cast<std::size_t>(frame)];
    for (std::int32_t index : vertices_) {
        if (ValidIndex(index, out.size()) && ValidIndex(index, rest_->size()))
            out[static_cast<std::size_t>(index)] = matrix.TransformPoint((*rest_)[static_cast<std::size_t>(index)]);
    }
}

void MatrixBone::CheckIndices(std::int32_t meshCount, std::int32_t restCount, const std::string& fileName) const
{
    Bone::CheckIndices(meshCount, restCount, fileName);
    for (std::int32_t index : vertices_) {
        if (!ValidIndex(index, static_cast<std::size_t>(restCount)))
            throw KivError(
                FormatText("%s: bone vertex %d outside the %d rest vertices", fileName.c_str(), index, restCount));
    }
}

// ---- KeyBone ----

KeyBone::KeyBone(std::int32_t frameCount) : frameCount_(std::max(frameCount, 0))
{
}

KeyBone::KeyBone(BinaryReader& reader)
{
    ReadVertices(reader);
    frameCount_ = reader.ReadInt32();
    const std::int64_t count = static_cast<std::int64_t>(vertices_.size());
    // Divided rather than multiplied: vertices times frames may pass 64 bits. With no vertices
    // the frame count costs no bytes, but it must still be a count.
    const std::int64_t perFrame = count * 12;
    const std::int64_t left = BytesLeft(reader);
    if (frameCount_ < 0 || (perFrame > 0 && frameCount_ > left / perFrame))
        throw KivError(FormatText("%s: key bone frame count %d for %lld vertices does not fit in the %lld bytes left",
                                  reader.Stream().Name().c_str(), frameCount_, static_cast<long long>(count),
                                  static_cast<long long>(left)));
    tracks_ = Allocate<Vertex3>(static_cast<std::size_t>(count * frameCount_), "Couldn't allocate Verts for KeyBone.");
    // Stored frame by frame; kept vertex by vertex. Without vertices the frames hold nothing,
    // however many they are.
    for (std::int32_t f = 0; count > 0 && f < frameCount_; ++f) {
        for (std::int64_t k = 0; k < count; ++k)
            tracks_[static_cast<std::size_t>(k * frameCount_ + f)] = reader.ReadPoint("key bone vertex");
    }
    BoneAnim::statBoneVertices += static_cast<std::int32_t>(count);
    BoneAnim::statKeyVertices += static_cast<std::int32_t>(count);
}

void KeyBone::Write(std::ostream& out) const
{
    WriteHeaderAndVertices(out);
    BinaryWriter writer(out);
    writer.WriteInt32(frameCount_);
    const auto count = static_cast<std::int32_t>(vertices_.size());
    for (std::int32_t f = 0; count > 0 && f < frameCount_; ++f) {
        for (std::int32_t k = 0; k < count; ++k)
            writer.WriteVertex3(Position(k, f));
    }
}

void KeyBone::Apply(std::vector<Vertex3>& out, std::int32_t frame) const
{
    if (frame < 0 || frame >= frameCount_)
        return;
    for (std::size_t k = 0; k < vertices_.size(); ++k) {
        const std::int32_t index = vertices_[k];
        if (ValidIndex(index, out.size()))
            out[static_cast<std::size_t>(index)] = Position(static_cast<std::int32_t>(k), frame);
    }
}

void KeyBone::AddVertex(std::int32_t index, const std::vector<Vertex3>& track)
{
    if (track.size() != static_cast<std::size_t>(frameCount_))
        throw KivError(FormatText("KeyBone: %zu positions for %d frames", track.size(), frameCount_));
    vertices_.push_back(index);
    tracks_.insert(tracks_.end(), track.begin(), track.end());
}

// ---- BoneList ----

BoneList::BoneList(BlockReader& reader)
{
    for (auto& object : reader.ReadList()) {
        auto* bone = dynamic_cast<Bone*>(object.get());
        if (!bone)
            throw KivError(FormatText("%s: block of type %d in a bone list is not a bone",
                                      reader.Stream().Name().c_str(), object->TypeId()));
        object.release();
        Append(std::unique_ptr<Bone>(bone));
    }
}

void BoneList::Append(std::unique_ptr<Bone> bone)
{
    if (!bone)
        return;
    box.Extend(bone->GetBBox());
    bones_.push_back(std::move(bone));
}

void BoneList::Dump(std::ostream& out) const
{
    out << "Bones List:\n";
    for (const auto& bone : bones_)
        bone->Dump(out);
}

void BoneList::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), BoneVersion);
    for (const auto& bone : bones_)
        bone->Write(out);
    WriteEndBlock(writer);
}

void BoneList::Apply(std::vector<Vertex3>& out, std::int32_t frame) const
{
    for (const auto& bone : bones_)
        bone->Apply(out, frame);
}

void BoneList::SetRestVertices(const std::vector<Vertex3>* rest)
{
    for (const auto& bone : bones_)
        bone->SetRestVertices(rest);
}

void BoneList::CheckIndices(std::int32_t meshCount, std::int32_t restCount, const std::string& fileName) const
{
    for (const auto& bone : bones_)
        bone->CheckIndices(meshCount, restCount, fileName);
}

// ---- BoneAnim ----

std::atomic<std::int32_t> BoneAnim::statBones{0};
std::atomic<std::int32_t> BoneAnim::statBoneVertices{0};
std::atomic<std::int32_t> BoneAnim::statKeyVertices{0};

BoneAnim::BoneAnim(BlockReader& reader, std::int32_t version) : TriMesh(reader, version)
{
    const std::string& fileName = reader.Stream().Name();
    const std::int32_t frameCount = reader.ReadInt32();
    std::int64_t period = reader.ReadInt32();
    const std::int32_t restCount = reader.ReadInt32();
    const std::int64_t left = BytesLeft(reader);
    CheckCount(reader, frameCount, 4, left, "bone animation frame count");
    CheckCount(reader, restCount, 12, left - std::int64_t{4} * frameCount, "bone animation rest vertex count");

    keyTimes_.resize(static_cast<std::size_t>(frameCount));
    for (std::int32_t& time : keyTimes_)
        time = reader.ReadInt32();
    // The stored period is replaced by one made from the key times: one frame's spacing past the
    // last key, less a millisecond.
    if (frameCount > 1) {
        const std::int64_t first = keyTimes_.front();
        const std::int64_t last = keyTimes_[keyTimes_.size() - 1];
        const std::int64_t beforeLast = keyTimes_[keyTimes_.size() - 2];
        period = 2 * last - beforeLast - first - 1;
    }
    period_ = UsablePeriod(period);

    restVertices_ = Allocate<Vertex3>(static_cast<std::size_t>(restCount), "Failed new Vertex3 in BoneAnim.");
    for (Vertex3& v : restVertices_)
        v = reader.ReadPoint("bone animation vertex");

    statBones = 0;
    statBoneVertices = 0;
    statKeyVertices = 0;
    std::unique_ptr<GameObject> object = reader.ReadObject();
    if (!object || !dynamic_cast<BoneList*>(object.get())) {
        // An end block here must not end the list that holds this mesh.
        reader.ClearEndFlag();
        throw KivError(FormatText("%s: bone animation without its bone list", fileName.c_str()));
    }
    bones_.reset(static_cast<BoneList*>(object.release()));
    bones_->CheckIndices(VertexCount(), restCount, fileName);
    bones_->SetRestVertices(&restVertices_);

    // Each pose is geometry of the file as much as the stored vertices: the bones' matrices must
    // not carry a vertex out of reach (or to NaN), as a stored one may not lie there.
    std::vector<Vertex3> posed = vertices;
    for (std::int32_t f = 0; f < FrameCount(); ++f) {
        bones_->Apply(posed, f);
        for (const Vertex3& v : posed) {
            if (!BinaryReader::WithinReach(v))
                throw KivError(FormatText("%s: bone animation frame %d carries a vertex beyond %g of the origin",
                                          fileName.c_str(), f, static_cast<double>(BinaryReader::MaxCoordinate)));
        }
    }
    ExtendBoxOverFrames(vertices);
}

void BoneAnim::ExtendBoxOverFrames(std::vector<Vertex3>& posed)
{
    for (std::int32_t f = 0; f < FrameCount(); ++f) {
        bones_->Apply(posed, f);
        for (const Triangle& triangle : triangles) {
            for (std::int32_t index : triangle.vertices)
                box.Extend(posed[static_cast<std::size_t>(index)]);
        }
    }
}

BoneAnim::BoneAnim(const VertexPool& pool) : TriMesh(PoolFrames(pool).First()), bones_(std::make_unique<BoneList>())
{
    const PoolFrames frames(pool);
    const std::int32_t n = frames.FrameCount();
    const std::int32_t vertexCount = frames.VertexCount();
    restVertices_.assign(frames.First().vertices.begin(), frames.First().vertices.end());
    keyTimes_ = pool.Keys();
    keyTimes_.resize(static_cast<std::size_t>(n));
    period_ = UsablePeriod(static_cast<std::int64_t>(keyTimes_.back()) - keyTimes_.front());

    // Each vertex joins the first group it moves rigidly with, or starts one.
    std::vector<std::vector<std::int32_t>> groups;
    for (std::int32_t i = 0; i < vertexCount; ++i) {
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const std::vector<std::int32_t>& g) { return MovesWith(g, i, frames); });
        if (group != groups.end())
            group->push_back(i);
        else
            groups.push_back({i});
    }

    // Small groups and groups without a usable frame are key-framed in one shared bone, appended
    // after the matrix bones.
    auto keyed = std::make_unique<KeyBone>(n);
    for (const auto& group : groups) {
        std::optional<std::vector<Matrix34>> matrices;
        if (group.size() > MaxKeyGroup)
            matrices = GroupMatrices(group, frames);
        if (matrices) {
            bones_->Append(std::make_unique<MatrixBone>(group, std::move(*matrices)));
        } else {
            for (std::int32_t v : group)
                keyed->AddVertex(v, frames.Track(v));
        }
    }
    bones_->Append(std::move(keyed));
    bones_->SetRestVertices(&restVertices_);
    // As when read: the hit tests' first look at the box must see every frame, not the first.
    // The mesh itself keeps the rest pose it was built with.
    std::vector<Vertex3> posed = vertices;
    ExtendBoxOverFrames(posed);
}

void BoneAnim::Write(std::ostream& out) const
{
    TriMesh::Write(out);
    BinaryWriter writer(out);
    writer.WriteInt32(FrameCount());
    writer.WriteInt32(period_);
    writer.WriteInt32(static_cast<std::int32_t>(restVertices_.size()));
    for (std::int32_t time : keyTimes_)
        writer.WriteInt32(time);
    for (const Vertex3& v : restVertices_)
        writer.WriteVertex3(v);
    bones_->Write(out);
}

void BoneAnim::ApplyFrame(std::int32_t frame)
{
    const std::lock_guard lock(poseMutex_);
    Pose(frame);
}

void BoneAnim::Pose(std::int32_t frame)
{
    if (keyTimes_.empty())
        return;
    frame = std::clamp(frame, 0, FrameCount() - 1);
    if (frame == currentFrame_)
        return;
    bones_->Apply(vertices, frame);
    currentFrame_ = frame;
}
