// The collision operations of the drawable table: the harmless defaults, the transformed
// variants every drawable inherits, and the list's forwarding to its members.
#include "world/Contact.h"
#include "world/Drawable.h"
#include "world/DrawableList.h"

#include "core/BBox.h"
#include "core/Matrix34.h"

bool Drawable::Collide(float, const BBox&, const Vertex3&, float, SweepResult&)
{
    return false;
}

bool Drawable::CollectContacts(float, const ContactProbe&, ContactList&)
{
    return false;
}

bool Drawable::CollideTransformed(float time, const BBox& box, const Vertex3& displacement, float floorCos,
                                  const Matrix34& placement, SweepResult& result)
{
    // A turned box is no longer axis-aligned: the box around its eight corners stands for it, so
    // nothing the turned box reaches is missed (exact for turns by quarter turns about z).
    const Matrix34 inverse = placement.InverseRigid();
    BBox local;
    for (int corner = 0; corner < 8; ++corner) {
        const Vertex3 p{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                        (corner & 4) ? box.max.z : box.min.z};
        local.Extend(inverse.TransformPoint(p));
    }
    SweepResult mine;
    Collide(time, local, inverse.RotateVector(displacement), floorCos, mine);
    if (!(result.distance > mine.distance))
        return false;
    result = mine;
    result.position = placement.TransformPoint(mine.position);
    result.contactPoint = placement.TransformPoint(mine.contactPoint);
    result.normal = placement.RotateVector(mine.normal);
    return true;
}

bool Drawable::CollectContactsTransformed(float time, const ContactProbe& probe, ContactList& contacts,
                                          const Matrix34& placement)
{
    const Matrix34 inverse = placement.InverseRigid();
    ContactProbe local = probe;
    // Cached candidates are re-tested without a frame, so a placed drawable records none.
    local.cache = nullptr;
    local.position = inverse.TransformPoint(probe.position);
    local.previousPosition = inverse.TransformPoint(probe.previousPosition);
    local.motion = inverse.RotateVector(probe.motion);
    ContactList mine;
    if (!CollectContacts(time, local, mine))
        return contacts.count > 0;
    // The private list keeps no depth per normal: its largest depth stands for both, so what
    // counted there counts against the caller's contacts as well.
    if (mine.hasHitPoint) {
        contacts.hitPoint = placement.TransformPoint(mine.hitPoint);
        contacts.hasHitPoint = true;
    }
    contacts.Add(Contact{mine.lastSurface, placement.RotateVector(mine.firstNormal), mine.largestDepth}, probe.motion);
    if (mine.count >= 2)
        contacts.Add(Contact{mine.lastSurface, placement.RotateVector(mine.secondNormal), mine.largestDepth},
                     probe.motion);
    return contacts.count > 0;
}

bool DrawableList::Collide(float time, const BBox& moving, const Vertex3& displacement, float floorCos,
                           SweepResult& result)
{
    result.distance = NoContactDistance;
    BBox swept = moving;
    swept.Extend(moving.min + displacement);
    swept.Extend(moving.max + displacement);
    if (!box.Overlaps(swept))
        return false;
    for (const auto& member : members_) {
        SweepResult candidate;
        if (member->Collide(time, moving, displacement, floorCos, candidate) && candidate.distance < result.distance)
            result = candidate;
    }
    return result.Hit();
}

bool DrawableList::CollectContacts(float time, const ContactProbe& probe, ContactList& contacts)
{
    for (const auto& member : members_) {
        if (contacts.count >= 3)
            break;
        member->CollectContacts(time, probe, contacts);
    }
    return contacts.count > 0;
}
