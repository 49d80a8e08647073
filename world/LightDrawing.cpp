// The lights' hardware half (Apply) and the passes that hand lights to drawables.
#include "world/Light.h"

#include "core/BBox.h"
#include "core/BlockTypes.h"
#include "core/Matrix34.h"
#include "render/Renderer.h"
#include "world/ColorBufferSet.h"
#include "world/DrawableList.h"
#include "world/PlacedBox.h"
#include "world/TriMesh.h"

#include <algorithm>

namespace {

// Decides by exact type number, so a class derived from TriMesh that reports another type gets no
// buffer in LightVertices.
bool TakesColourBuffer(const Drawable& drawable)
{
    return drawable.TypeId() == BlockType::TriMesh || drawable.TypeId() == BlockType::BoneAnim;
}

} // namespace

// ---- Light ----

void Light::LightDrawable(std::int32_t time, Drawable& drawable) const
{
    if (box.Overlaps(drawable.GetBBox()))
        drawable.LightBy(time, *this);
}

void Light::LightPlaced(std::int32_t time, Drawable& drawable, ColorBufferSet* colours, const Matrix34& placement) const
{
    // The drawable's box is shifted by the placement's origin, so the test is made where the model
    // is placed, not where its own box lies.
    if (!box.Overlaps(MovedBox(drawable.GetBBox(), PlacementOrigin(placement))))
        return;
    // A list is handed the buffers and the placement for its members; any other drawable goes
    // through LightBy, which gets neither.
    if (auto* list = dynamic_cast<DrawableList*>(&drawable))
        list->LightObjects(time, *this, colours, placement);
    else
        drawable.LightBy(time, *this);
}

// ---- Apply ----

void AmbientLight::Apply(Renderer& renderer) const
{
    renderer.SetAmbient(colour);
}

void OmniLight::Apply(Renderer& renderer) const
{
    const std::int32_t index = renderer.AddLight(Renderer::PointLight);
    // A negative index means no light was added, so there is nothing to set up. LightList::Apply
    // still goes on to its next light.
    if (index < 0)
        return;
    renderer.SetLightColor(index, colour);
    renderer.SetLightRange(index, {nearRadius, range});
    renderer.SetLightPosition(index, position);
}

void SpotLight::Apply(Renderer& renderer) const
{
    const std::int32_t index = renderer.AddLight(Renderer::SpotLight);
    if (index < 0)
        return;
    renderer.SetLightColor(index, colour);
    renderer.SetLightRange(index, {nearRadius, range});
    renderer.SetLightPosition(index, position);
    // Stored pointing back at the light; the renderer wants the way it shines.
    renderer.SetLightDirection(index, direction.Negated());
    // Passed as full apertures, the same measure SpotLight::Contribution compares against.
    renderer.SetSpotCutoff(index, innerAngle, outerAngle);
}

void DirLight::Apply(Renderer& renderer) const
{
    const std::int32_t index = renderer.AddLight(Renderer::DirectionalLight);
    if (index < 0)
        return;
    renderer.SetLightColor(index, colour);
    renderer.SetLightDirection(index, direction);
}

// ---- LightList ----

void LightList::Apply(Renderer& renderer) const
{
    for (const auto& light : lights_)
        light->Apply(renderer);
}

void LightList::LightDrawable(std::int32_t time, Drawable& drawable) const
{
    if (!box.Overlaps(drawable.GetBBox()))
        return;
    // Each light tests its own box again, so a drawable that meets the list's box can still be out
    // of reach of single lights.
    for (const auto& light : lights_)
        light->LightDrawable(time, drawable);
}

void LightList::LightPlaced(std::int32_t time, Drawable& drawable, ColorBufferSet* colours,
                            const Matrix34& placement) const
{
    if (!box.Overlaps(MovedBox(drawable.GetBBox(), PlacementOrigin(placement))))
        return;
    for (const auto& light : lights_) {
        if (colours)
            light->LightPlaced(time, drawable, colours, placement);
        else
            light->LightDrawable(time, drawable);
    }
}

void LightList::LightVertices(std::int32_t time, Drawable& drawable, ColorBufferSet* colours,
                              const Matrix34& placement) const
{
    if (!colours) {
        for (const auto& light : lights_)
            light->LightDrawable(time, drawable);
        return;
    }
    const Vertex3 origin = PlacementOrigin(placement);
    // The whole model is judged as one upward-facing surface at its origin: a lamp straight below
    // has a dot product of -1 and adds nothing.
    const Vertex3 up{0.0f, 0.0f, 1.0f};
    const auto when = static_cast<float>(time);
    // Shadows are off here and for the single lights below. This is black when the origin lies
    // outside the list's box, even if the model's box still meets it.
    Vertex3 base = Contribution(when, origin, up, false);

    // Every light but the strongest goes into the one colour of the whole model (a second time:
    // the list's sum already holds it); the strongest is added per vertex below. A model out of
    // the lights' reach still has its buffers filled, or it would keep the colours of where it was.
    const Light* strongest = nullptr;
    Vertex3 strongestColour;
    float strongestSquared = 0.0f;
    if (box.Overlaps(MovedBox(drawable.GetBBox(), origin))) {
        for (const auto& light : lights_) {
            const Vertex3 c = light->Contribution(when, origin, up, false);
            const float squared = c.LengthSquared();
            // A light that loses first place goes into base; the first time strongestColour is
            // still 0. Grey contributions of 0.1, 0.3 and 0.2 start base at 0.6, then add 0, 0.1
            // and 0.2 to reach 0.9, with the 0.3 light as strongest. On a tie the earlier light
            // stays, and a black one never takes the place.
            if (squared > strongestSquared) {
                base += strongestColour;
                strongest = light.get();
                strongestColour = c;
                strongestSquared = squared;
            } else {
                base += c;
            }
        }
    }
    // The second round of adding can pass 1 again after the list's own cap.
    base = {std::min(base.x, 1.0f), std::min(base.y, 1.0f), std::min(base.z, 1.0f)};

    auto fill = [&](Drawable& member, std::int32_t slot) {
        const auto* mesh = dynamic_cast<const TriMesh*>(&member);
        if (!mesh || !TakesColourBuffer(member))
            return;
        // Make can return null, and that member is then left out.
        if (VertexColorBuffer* buffer = colours->Make(slot, mesh->TriangleCount()))
            buffer->SetFromMaterial(base, *mesh);
    };
    if (auto* list = dynamic_cast<DrawableList*>(&drawable)) {
        // The slot is the member's index in the list. Members that take no buffer still use up
        // their number, so slots and members stay matched.
        for (std::size_t i = 0; i < list->Size(); ++i)
            fill(list->Member(i), static_cast<std::int32_t>(i));
    } else {
        fill(drawable, 0);
    }

    // Comes after the fill, so that the strongest light is added onto the base colour. It is null
    // when the boxes do not meet or every contribution was black.
    if (strongest)
        strongest->LightPlaced(time, drawable, colours, placement);
}
