/*
 * Draws a plan of several rooms by painting flat shapes over one another. The constructor works
 * out one scale and centre for all the rooms, and Draw sends each point through PixelOf, which
 * uses them, before handing it to the canvas. Nothing tests depth: what is painted later hides
 * what is below it, so Draw's order of grid, floors, walls, doorways and marks decides what stays
 * visible.
 */
#include "tools/RoomMap.h"

#include "core/BBox.h"
#include "core/FloatToInteger.h"
#include "core/Image.h"
#include "core/KivError.h"
#include "world/Drawable.h"
#include "world/DrawableList.h"
#include "world/Portal.h"
#include "world/ResourceList.h"
#include "world/RoomTemplate.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <utility>

namespace {

// Pixels between the rooms and the picture's edge.
constexpr float Margin = 8.0f;
// Feet between grid lines.
constexpr float GridStep = 10.0f;
// A face looking up at least this much is floor or a top; one leaning less than this is a wall.
constexpr float Upward = 0.7f;
// Slopes between the two limits, and faces that look down such as ceilings, fall in neither group
// and are left off the map.
constexpr float Upright = 0.3f;
// Feet above a room's lowest point that still count as standing on its floor.
constexpr float FloorReach = 0.5f;

// The colour with each channel scaled.
std::uint32_t Shade(std::uint32_t colour, float by)
{
    // Works on the three low bytes and leaves the top one 0. With 0.6, 0x70 is 112, becomes 67.2
    // and is stored as 67; a factor above 1 stops at 255 instead of spilling into the next
    // channel.
    std::uint32_t shaded = 0;
    for (int shift : {0, 8, 16}) {
        const float channel = static_cast<float>(colour >> shift & 0xFF) * by;
        shaded |= std::min(SaturatingInteger<std::uint32_t>(channel), 255u) << shift;
    }
    return shaded;
}

std::uint32_t MaterialColour(const Vertex3& material)
{
    // x goes to the lowest byte, then y and z. The added half rounds: 0.5 gives 128, and 1.0 gives
    // 255.5, which the cap holds to 255.
    std::uint32_t colour = 0;
    int shift = 0;
    for (float channel : {material.x, material.y, material.z}) {
        // A channel that is no number is black, as one below 0.
        colour |= std::min(SaturatingInteger<std::uint32_t>(channel * 255.0f + 0.5f), 255u) << shift;
        shift += 8;
    }
    return colour;
}

// Fills and lines in pixel coordinates, sampled at pixel centres.
class Canvas {
public:
    // The canvas only borrows the image, which must outlive it.
    explicit Canvas(Image& image) : image_(image) { }

    void Fill(const Vertex2& a, const Vertex2& b, const Vertex2& c, std::uint32_t colour)
    {
        // The sign of the area depends on the order of the corners. Dividing the edge values by it
        // below cancels that sign, so triangles of either winding are filled. A triangle with
        // almost no area is dropped first, as it would divide by nearly zero.
        const float area = Edge(a, b, c);
        if (std::abs(area) < 1e-6f)
            return;
        // The triangle's pixel box is cut to the picture, so a triangle wholly outside it gives an
        // empty loop.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(image_.Width() - 1, static_cast<int>(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(image_.Height() - 1, static_cast<int>(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y) {
            for (int x = x0; x <= x1; ++x) {
                const Vertex2 p{static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f};
                // Inside when every edge sees the point on the same side as the third corner;
                // a point on an edge counts, so two triangles of a quad leave no seam.
                const float u = Edge(b, c, p) / area;
                const float v = Edge(c, a, p) / area;
                const float w = Edge(a, b, p) / area;
                if (u >= 0.0f && v >= 0.0f && w >= 0.0f)
                    image_.Pixels().SetPixel(x, y, colour);
            }
        }
    }

    // A line width pixels wide, with square ends.
    void Line(const Vertex2& a, const Vertex2& b, float width, std::uint32_t colour)
    {
        const float length = std::hypot(b.x - a.x, b.y - a.y);
        // Stamps lie at most half a pixel apart, so the line has no holes: a length of 10 takes 20
        // steps. The minimum of 1 keeps t from dividing by zero when both ends meet.
        const int steps = std::max(1, static_cast<int>(std::ceil(length * 2.0f)));
        const float half = width * 0.5f;
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(steps);
            const float x = a.x + (b.x - a.x) * t;
            const float y = a.y + (b.y - a.y) * t;
            // Each stamp covers whole pixels: at y = 5.3 a width of 1 paints row 5, and a width of
            // 3 paints rows 4 to 6.
            for (int py = static_cast<int>(std::floor(y - half + 0.5f)); py < static_cast<int>(y + half + 0.5f); ++py) {
                for (int px = static_cast<int>(std::floor(x - half + 0.5f)); px < static_cast<int>(x + half + 0.5f);
                     ++px)
                    image_.Pixels().SetPixel(px, py, colour);
            }
        }
    }

private:
    // Twice the signed area of a, b, p.
    static float Edge(const Vertex2& a, const Vertex2& b, const Vertex2& p)
    {
        return (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    }

    Image& image_;
};

// The corners are copies, but the triangle is borrowed and must stay alive while the face is in
// use.
struct Face {
    std::array<Vertex3, 3> corners;
    const Triangle* triangle;
};

std::vector<Face> Faces(const Drawable& drawable)
{
    std::vector<Vertex3> vertices;
    drawable.CopyVertices(vertices);
    std::vector<ExportedFace> exported;
    // Counting starts at 0 for each drawable because the indices are looked up in that drawable's
    // own vertex list.
    std::int32_t base = 0;
    std::int32_t groups = 0;
    drawable.ExportFaces(base, exported, groups);
    std::vector<Face> faces;
    for (const ExportedFace& face : exported) {
        Face f{{}, face.triangle};
        bool inside = true;
        for (std::size_t k = 0; k < 3; ++k) {
            // A negative index turns into a huge unsigned one, so the single comparison rejects
            // both ends. One bad corner drops the whole face.
            const auto index = static_cast<std::size_t>(face.vertices[k]);
            inside = inside && index < vertices.size();
            if (inside)
                f.corners[k] = vertices[index];
        }
        if (inside)
            faces.push_back(f);
    }
    return faces;
}

// The edge of a face that lies at its lowest height, when two corners share it.
bool FootOf(const std::array<Vertex3, 3>& corners, Vertex3& a, Vertex3& b)
{
    const float low = std::min({corners[0].z, corners[1].z, corners[2].z});
    std::vector<Vertex3> foot;
    for (const Vertex3& corner : corners) {
        if (corner.z < low + 0.01f)
            foot.push_back(corner);
    }
    // A rectangular wall of two triangles has one with heights 0, 0, 8 and one with 0, 8, 8. Only
    // the first has two low corners, so the foot is drawn once. A level triangle has three and
    // gives none; a and b are then left untouched.
    if (foot.size() != 2)
        return false;
    a = foot[0];
    b = foot[1];
    return true;
}

} // namespace

// The room pointers are kept, not the rooms, so the rooms must live until the last Draw.
RoomMap::RoomMap(const std::vector<const RoomTemplate*>& rooms, int size) : rooms_(rooms), size_(size)
{
    if (rooms_.empty() || size_ < 16)
        throw KivError("A room map needs rooms and at least 16 pixels a side.");
    BBox box;
    for (const RoomTemplate* room : rooms_)
        box.Extend(room->GetBBox());
    if (box.empty || box.full || !std::isfinite(box.max.x - box.min.x) || !std::isfinite(box.max.y - box.min.y))
        throw KivError("The rooms have no bounded extent to map.");
    // The lower limit keeps the scale finite when the rooms have no width or depth.
    const float width = std::max(box.max.x - box.min.x, 1e-3f);
    const float depth = std::max(box.max.y - box.min.y, 1e-3f);
    const float room = static_cast<float>(size_) - 2.0f * Margin;
    // The longer side decides, so the proportions hold. Rooms 40 by 20 feet in a 256 pixel picture
    // have 240 pixels to fill, which gives 6 pixels a foot.
    scale_ = room / std::max(width, depth);
    // The centre of the rooms at the centre of the picture.
    origin_ = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f};
}

Vertex2 RoomMap::PixelOf(const Vertex2& point) const
{
    // In that example the centre is (20,10), so the corner (0,0) lands at column 8, row 188. Rows
    // grow downwards while y grows north, hence the minus for y.
    const float centre = static_cast<float>(size_) * 0.5f;
    return {centre + (point.x - origin_.x) * scale_, centre - (point.y - origin_.y) * scale_};
}

std::uint32_t RoomMap::MeanColour(const Image& image)
{
    std::array<double, 3> sums{};
    for (int y = 0; y < image.Height(); ++y) {
        for (int x = 0; x < image.Width(); ++x) {
            const std::uint32_t p = image.Pixels().GetPixel(x, y);
            for (std::size_t c = 0; c < 3; ++c)
                sums[c] += static_cast<double>(p >> (8 * c) & 0xFF);
        }
    }
    // At least 1, so a picture without pixels comes out black instead of dividing by zero.
    const double count = std::max(1.0, static_cast<double>(image.Width()) * static_cast<double>(image.Height()));
    std::uint32_t mean = 0;
    for (std::size_t c = 0; c < 3; ++c)
        mean |= static_cast<std::uint32_t>(sums[c] / count + 0.5) << (8 * c);
    return mean;
}

std::unique_ptr<Image> RoomMap::Draw(const std::vector<MapTexture>& textures, const std::vector<MapMark>& marks) const
{
    auto image = std::make_unique<Image>(size_, size_, 24);
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x)
            image->Pixels().SetPixel(x, y, Background);
    }
    Canvas canvas(*image);
    const auto at = [this](const Vertex3& p) { return PixelOf({p.x, p.y}); };

    // The grid, on feet that are multiples of its step.
    const Vertex2 low = {origin_.x - static_cast<float>(size_) * 0.5f / scale_,
                         origin_.y - static_cast<float>(size_) * 0.5f / scale_};
    const Vertex2 high = {origin_.x + static_cast<float>(size_) * 0.5f / scale_,
                          origin_.y + static_cast<float>(size_) * 0.5f / scale_};
    // Starts at the first multiple inside the left edge: from -1.33 to 41.33 feet the lines stand
    // at 0, 10, 20, 30 and 40. The range is that of the whole picture, margins included.
    for (float x = std::ceil(low.x / GridStep) * GridStep; x <= high.x; x += GridStep)
        canvas.Line(PixelOf({x, low.y}), PixelOf({x, high.y}), 1.0f, GridColour);
    for (float y = std::ceil(low.y / GridStep) * GridStep; y <= high.y; y += GridStep)
        canvas.Line(PixelOf({low.x, y}), PixelOf({high.x, y}), 1.0f, GridColour);

    // Each mean is taken once here, not once per face. A texture without an image is left out, so
    // its floors get the plain colour.
    std::vector<std::pair<std::string, std::uint32_t>> means;
    for (const MapTexture& texture : textures) {
        if (texture.image)
            means.emplace_back(texture.name, MeanColour(*texture.image));
    }
    const auto floorColour = [&](const RoomTemplate& room, const Triangle& t) {
        if (t.textureNumber < 0)
            return MaterialColour(t.material);
        // Texture numbers count within one room's own list, so the name is what links a face to
        // the given textures.
        if (room.textures && t.textureNumber < room.textures->Count()) {
            const std::string& name = room.textures->Names()[static_cast<std::size_t>(t.textureNumber)];
            const auto mean = std::ranges::find(means, name, &std::pair<std::string, std::uint32_t>::first);
            if (mean != means.end())
                return mean->second;
        }
        return PlainFloor;
    };

    // Floors and tops first, lowest first, so a top covers the floor it stands on and shows darker.
    struct Flat {
        Face face;
        float height;
        std::uint32_t colour;
    };
    std::vector<Flat> flats;
    std::vector<std::pair<Vertex3, Vertex3>> walls;
    for (const RoomTemplate* room : rooms_) {
        if (!room->objects)
            continue;
        // Taken per room, so a room on a higher storey has its own floor level.
        const float floorLevel = room->GetBBox().min.z;
        for (const Face& face : Faces(*room->objects)) {
            const Vertex3& normal = face.triangle->normal;
            const float lowest = std::min({face.corners[0].z, face.corners[1].z, face.corners[2].z});
            if (normal.z > Upward) {
                // With the floor at 0, a face whose lowest corner is at 0.4 keeps its full colour,
                // and a table top at 3 is darkened to 0.6.
                const bool onFloor = lowest < floorLevel + FloorReach;
                flats.push_back({face, lowest, Shade(floorColour(*room, *face.triangle), onFloor ? 1.0f : 0.6f)});
            } else if (std::abs(normal.z) < Upright && lowest < floorLevel + FloorReach) {
                Vertex3 a, b;
                if (FootOf(face.corners, a, b))
                    walls.emplace_back(a, b);
            }
        }
    }
    // The faces of all rooms are sorted together. Equal heights keep the order they were collected
    // in, so overlaps come out the same way each time.
    std::ranges::stable_sort(flats, {}, &Flat::height);
    for (const Flat& flat : flats)
        canvas.Fill(at(flat.face.corners[0]), at(flat.face.corners[1]), at(flat.face.corners[2]), flat.colour);
    // Walls wait until every flat is filled; otherwise a neighbouring room's floor could cover
    // them.
    for (const auto& [a, b] : walls)
        canvas.Line(at(a), at(b), 2.0f, WallColour);

    // The doorways across the gaps their walls leave.
    for (const RoomTemplate* room : rooms_) {
        if (!room->portals)
            continue;
        for (const auto& member : room->portals->Members()) {
            const auto* portal = dynamic_cast<const Portal*>(member.get());
            if (!portal || !portal->polygon)
                continue;
            for (const Face& face : Faces(*portal->polygon)) {
                Vertex3 a, b;
                // Unlike walls, doorways need not stand near the floor level, so a raised one is
                // drawn too.
                if (std::abs(face.triangle->normal.z) < Upright && FootOf(face.corners, a, b))
                    canvas.Line(at(a), at(b), 3.0f, DoorColour);
            }
        }
    }

    // Each mark an arrow from its place along its facing, outlined dark.
    for (const MapMark& mark : marks) {
        const float length = std::hypot(mark.facing.x, mark.facing.y);
        // Written as a negation so that a length that is no number is skipped as well as a zero
        // one.
        if (!(length > 0.0f))
            continue;
        const Vertex2 centre = PixelOf(mark.position);
        // Rows grow downwards.
        const Vertex2 ahead{mark.facing.x / length, -mark.facing.y / length};
        // A quarter turn from ahead. Facing north, ahead is (0,-1) and side (1,0), so the tip lies
        // 7 pixels above the centre and the base 5 below it, 5 to either side. These sizes are in
        // pixels and do not follow the map's scale.
        const Vertex2 side{-ahead.y, ahead.x};
        const auto point = [&](float along, float across) {
            return Vertex2{centre.x + ahead.x * along + side.x * across, centre.y + ahead.y * along + side.y * across};
        };
        // The larger dark arrow must come first; the coloured one then covers all but its rim.
        for (const auto& [grow, colour] : {std::pair{1.3f, Background}, std::pair{1.0f, mark.colour}})
            canvas.Fill(point(7.0f * grow, 0.0f), point(-5.0f * grow, 5.0f * grow), point(-5.0f * grow, -5.0f * grow),
                        colour);
    }
    return image;
}
