/*
 * Works out the colour each kind of light adds at a point, and reads, writes, prints and exports
 * the lights. A derived light runs its base's part first, both when reading its fields and when
 * writing them, so the two orders must stay in step. LightList owns its lights, keeps a box grown
 * over theirs to reject points early, and sums what they add. The point and spot kinds can also
 * ask one shared shadow scene, which has to be set before a pass that wants shadows.
 */
#include "world/Light.h"

#include "core/BinaryStream.h"
#include "core/BlockReader.h"
#include "core/InputStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"
#include "world/Drawable.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <ostream>

namespace {

// Goes into the header of single lights and of the list alike, so a change here touches both.
constexpr std::int32_t LightVersion = 1;

// Rooms are lit on the loading thread while the game thread may light objects.
std::atomic<Drawable*> shadowScene{nullptr};

const Vertex3 Black{0.0f, 0.0f, 0.0f};

BBox FullBox()
{
    // For lights without a bounded reach: the two flags alone mark the box, no corners are set.
    BBox box;
    box.empty = false;
    box.full = true;
    return box;
}

void Record(std::vector<LightRecord>* records, float kind, const Vertex3& colour, const Vertex3& where)
{
    // Null means the caller only wants the count, which the Describe methods return either way.
    if (records)
        records->push_back(LightRecord{kind, colour, where});
}

} // namespace

// ---- Light ----

void Light::SetShadowScene(Drawable* scene)
{
    shadowScene.store(scene);
}

Drawable* Light::ShadowScene()
{
    return shadowScene.load();
}

bool Light::Shadowed(float time, const Vertex3& from, const Vertex3& to)
{
    // Loaded once, so the null test and the call use the same pointer even if another thread swaps
    // the scene in between. Without a scene nothing is in shadow.
    Drawable* scene = shadowScene.load();
    return scene && scene->SegmentHitsAny(time, from, to, nullptr);
}

// ---- AmbientLight ----

AmbientLight::AmbientLight(const Vertex3& colour_) : colour(colour_)
{
    box = FullBox();
}

AmbientLight::AmbientLight(BinaryReader& reader) : colour(reader.ReadVertex3())
{
    box = FullBox();
}

void AmbientLight::WriteFields(std::ostream& out) const
{
    BinaryWriter writer(out);
    // TypeId is virtual, so a derived light that comes through here gets its own type in the
    // header, not the ambient one. Header and colour have to go out before any derived field.
    WriteBlockHeader(writer, TypeId(), LightVersion);
    writer.WriteVertex3(colour);
}

void AmbientLight::Write(std::ostream& out) const
{
    WriteFields(out);
}

void AmbientLight::Dump(std::ostream& out) const
{
    out << "Ambient Light: color " << colour << '\n';
}

Vertex3 AmbientLight::Contribution(float, const Vertex3&, const Vertex3&, bool) const
{
    return colour;
}

int AmbientLight::Describe(std::vector<LightRecord>* records) const
{
    Record(records, 0.0f, colour, Vertex3{});
    return 1;
}

// ---- OmniLight ----

OmniLight::OmniLight(const Vertex3& colour_, float nearRadius_, float range_, float spare_, const Vertex3& position_)
    : AmbientLight(colour_), nearRadius(nearRadius_), range(range_), spare(spare_), position(position_)
{
    ComputeBox();
}

// The base constructor takes the colour and sets a full box; the fields here follow in the order
// WriteFields puts them out. ComputeBox comes last because it needs both range and position.
OmniLight::OmniLight(BinaryReader& reader) : AmbientLight(reader)
{
    nearRadius = reader.ReadFloat();
    range = reader.ReadFloat();
    spare = reader.ReadFloat();
    position = reader.ReadPoint("light position");
    ComputeBox();
}

void OmniLight::ComputeBox()
{
    if (range > 0.0f) {
        const Vertex3 reach{range, range, range};
        // A cube around the sphere of reach: range 5 at (10, 0, 0) spans x from 5 to 15. Its
        // corners lie beyond the range, so Contribution still has to test the distance.
        box = BBox(position - reach, position + reach);
    } else {
        box = FullBox();
    }
}

void OmniLight::WriteFields(std::ostream& out) const
{
    AmbientLight::WriteFields(out);
    BinaryWriter writer(out);
    writer.WriteFloat(nearRadius);
    writer.WriteFloat(range);
    writer.WriteFloat(spare);
    writer.WriteVertex3(position);
}

void OmniLight::Write(std::ostream& out) const
{
    WriteFields(out);
}

void OmniLight::Dump(std::ostream& out) const
{
    out << "Omni Light: \n color: " << colour << "\n position: " << position << '\n';
}

Vertex3 OmniLight::Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const
{
    const Vertex3 toLight = position - point;
    const float dist = std::sqrt(toLight.LengthSquared());
    if (range > 0.0f && range < dist)
        return Black;
    // At the light itself there is no direction to normalise, so the full colour is returned
    // before the division below, without a shadow test.
    if (dist <= GeomEpsilon)
        return colour;
    const Vertex3 l = toLight * (1.0f / dist);
    // The 0.25 lets light wrap past the edge: a surface side-on to the light still gets 0.25, and
    // it goes dark only once the dot product is -0.25 or less.
    float e = std::min(1.0f, normal.Dot(l) + 0.25f);
    if (!(e > 0.0f))
        return Black;
    // Linear fall-off from nearRadius to range: with 4 and 10, a distance of 7 gives 3 / 6 = 0.5.
    // The divisor cannot be zero, since dist is above nearRadius and at most range here.
    if (range > 0.0f && dist > nearRadius)
        e *= (range - dist) / (range - nearRadius);
    // Tested last, so that points already found black do not cost a query of the scene.
    if (shadows && Shadowed(time, position, point))
        return Black;
    return colour * e;
}

int OmniLight::Describe(std::vector<LightRecord>* records) const
{
    // SpotLight inherits this, so its record carries neither direction nor cone.
    Record(records, 2.0f, colour, position);
    return 1;
}

// ---- SpotLight ----

SpotLight::SpotLight(const Vertex3& colour_, float nearRadius_, float range_, float spare_, const Vertex3& position_,
                     const Vertex3& direction_, float innerAngle_, float outerAngle_)
    : OmniLight(colour_, nearRadius_, range_, spare_, position_), direction(direction_.Normalized()),
      innerAngle(innerAngle_), outerAngle(outerAngle_)
{
}

SpotLight::SpotLight(BinaryReader& reader) : OmniLight(reader)
{
    direction = reader.ReadVertex3();
    innerAngle = reader.ReadFloat();
    outerAngle = reader.ReadFloat();
}

void SpotLight::Write(std::ostream& out) const
{
    OmniLight::WriteFields(out);
    BinaryWriter writer(out);
    writer.WriteVertex3(direction);
    writer.WriteFloat(innerAngle);
    writer.WriteFloat(outerAngle);
}

void SpotLight::Dump(std::ostream& out) const
{
    out << "Spot Light: \n color:      " << colour << "\n position:   " << position << "\n direction:  " << direction
        << "\n inner: ";
    PrintFloat(out, innerAngle);
    out << " outer: ";
    PrintFloat(out, outerAngle);
    out << '\n';
}

Vertex3 SpotLight::Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const
{
    const Vertex3 toLight = position - point;
    const float dist = std::sqrt(toLight.LengthSquared());
    if (range > 0.0f && range < dist)
        return Black;
    if (dist <= GeomEpsilon)
        return colour;
    const Vertex3 l = toLight * (1.0f / dist);
    // Twice the angle off the axis, comparable with the full apertures. Rounding may carry the
    // cosine just past 1, where acos has no value.
    const float cosine = std::clamp(l.Dot(direction), -1.0f, 1.0f);
    const float a = std::acos(cosine) * 360.0f / std::numbers::pi_v<float>;
    if (a > outerAngle)
        return Black;
    float cone = 1.0f;
    // Full inside innerAngle, then linear down to 0 at outerAngle: with 40 and 80, a point 30
    // degrees off the axis has a = 60 and gets 0.5. Equal angles skip this, which avoids a
    // division by zero.
    if (innerAngle < outerAngle && a > innerAngle)
        cone = (outerAngle - a) / (outerAngle - innerAngle);
    float e = std::min(1.0f, normal.Dot(l) + 0.25f);
    if (!(e > 0.0f))
        return Black;
    // The cone's soft edge comes with the range fall-off only: a spot without range has a hard edge.
    if (range > 0.0f) {
        if (dist > nearRadius)
            e *= (range - dist) / (range - nearRadius);
        // The two fall-offs multiply: half from the distance and half from the cone leave a
        // quarter.
        e *= cone;
    }
    if (shadows && Shadowed(time, position, point))
        return Black;
    return colour * e;
}

// ---- DirLight ----

DirLight::DirLight(const Vertex3& colour_, const Vertex3& direction_)
    : AmbientLight(colour_), direction(direction_.Normalized())
{
}

DirLight::DirLight(BinaryReader& reader) : AmbientLight(reader), direction(reader.ReadVertex3())
{
}

void DirLight::Write(std::ostream& out) const
{
    AmbientLight::WriteFields(out);
    BinaryWriter(out).WriteVertex3(direction);
}

void DirLight::Dump(std::ostream& out) const
{
    out << "Dir Light: \n color: " << colour << "\n direction: " << direction << '\n';
}

// The shadow flag is ignored, so the shadow scene never blocks this kind. There is no 0.25 wrap
// either: a surface side-on to the light gets nothing.
Vertex3 DirLight::Contribution(float, const Vertex3&, const Vertex3& normal, bool) const
{
    const float a = direction.Dot(normal);
    return a > 0.0f ? colour * a : Black;
}

int DirLight::Describe(std::vector<LightRecord>* records) const
{
    Record(records, 1.0f, colour, direction);
    return 1;
}

// ---- LightList ----

LightList::LightList(BlockReader& reader)
{
    for (auto& object : reader.ReadList()) {
        auto* light = dynamic_cast<Light*>(object.get());
        if (!light)
            throw KivError(FormatText("%s: block of type %d in a light list is not a light",
                                      reader.Stream().Name().c_str(), object->TypeId()));
        // Ownership moves only after the cast has succeeded; until then the list's own pointer
        // frees the object if the throw is taken. A nested LightList passes the cast too, being a
        // Light itself.
        object.release();
        Append(std::unique_ptr<Light>(light));
    }
}

void LightList::Append(std::unique_ptr<Light> light)
{
    if (!light)
        return;
    // Has to come before the move, which leaves light null. A light added without this step would
    // be lost at points that only it reaches, since Contribution tests the list's box first.
    box.Extend(light->GetBBox());
    lights_.push_back(std::move(light));
}

void LightList::Dump(std::ostream& out) const
{
    out << "Light List:\n";
    for (const auto& light : lights_)
        light->Dump(out);
}

void LightList::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, TypeId(), LightVersion);
    // Each light writes a complete block with its own header; the end block marks where the list
    // stops.
    for (const auto& light : lights_)
        light->Write(out);
    WriteEndBlock(writer);
}

Vertex3 LightList::Contribution(float time, const Vertex3& point, const Vertex3& normal, bool shadows) const
{
    if (!box.Contains(point))
        return Black;
    Vertex3 sum;
    for (const auto& light : lights_)
        sum += light->Contribution(time, point, normal, shadows);
    // Capped once after the sum, so 0.7 and 0.6 give 1. Single lights return their colours
    // uncapped.
    return {std::min(sum.x, 1.0f), std::min(sum.y, 1.0f), std::min(sum.z, 1.0f)};
}

int LightList::Describe(std::vector<LightRecord>* records) const
{
    int count = 0;
    for (const auto& light : lights_)
        count += light->Describe(records);
    return count;
}

void LightList::SetAmbient(const Vertex3& colour)
{
    // Only the ambient kind itself: the point and directional kinds derive from it.
    for (const auto& light : lights_) {
        auto* ambient = dynamic_cast<AmbientLight*>(light.get());
        if (ambient && ambient->TypeId() == AmbientLight::BlockTypeId) {
            ambient->colour = colour;
            // The box needs no update, as an ambient light's box does not depend on its colour.
            return;
        }
    }
    // Going through Append extends the list's box by the new light's full box.
    Append(std::make_unique<AmbientLight>(colour));
}
