/*
 * Threads each link through the chains of both its nodes and takes it out of both when it is
 * deleted. A link has one next pointer per end, so a walk must always say whose chain it follows.
 * The link's constant portal flag picks the same pair of chains at construction and at removal.
 * Destroying a node deletes its links one by one from the head.
 */
#include "aibridge/NavNode.h"

#include "core/BinaryStream.h"

#include <cmath>
#include <stdexcept>

namespace {

NavLink*& ChainOf(NavNode& node, bool portal)
{
    return portal ? static_cast<NavPortalNode&>(node).portalLinks : node.links;
}

void Unhook(NavNode& node, NavLink& link)
{
    // Points at the pointer that leads to the current link, so the head and a middle link come out
    // the same way.
    NavLink** at = &ChainOf(node, link.portal);
    while (*at) {
        if (*at == &link) {
            *at = link.NextFor(node);
            return;
        }
        at = (*at)->a == &node ? &(*at)->nextA : &(*at)->nextB;
    }
}

NavNode& Checked(NavNode& a, NavNode& b, bool portal)
{
    if (&a == &b)
        throw std::invalid_argument("NavLink: a node linked to itself");
    if (portal && !(a.IsPortal() && b.IsPortal()))
        throw std::invalid_argument("NavLink: a portal link between nodes that are not portal nodes");
    return a;
}

} // namespace

// Checked runs in the first initialiser, before either chain changes: a throw leaves both nodes as
// they were, and ChainOf's cast relies on it.
NavLink::NavLink(NavNode& first, NavNode& second, float width, float clearance, float length, bool portal)
    : a(&Checked(first, second, portal)), b(&second), length(length), width(width), clearance(clearance), portal(portal)
{
    if (length == 0.0f)
        this->length = std::sqrt((second.position - first.position).LengthSquared());
    NavLink*& headA = ChainOf(first, portal);
    nextA = headA;
    headA = this;
    NavLink*& headB = ChainOf(second, portal);
    nextB = headB;
    headB = this;
}

NavLink::~NavLink()
{
    Unhook(*a, *this);
    Unhook(*b, *this);
}

NavNode* NavLink::OtherEnd(const NavNode& node) const
{
    const auto same = [&node](const NavNode* end) {
        if (end == &node)
            return true;
        return end->IsPortal() && static_cast<const NavPortalNode*>(end)->partner == &node;
    };
    // Whatever does not match a is taken to stand at b, so b is not tested.
    return same(a) ? b : a;
}

NavLink* NavLink::NextFor(const NavNode& node) const
{
    return a == &node ? nextA : nextB;
}

NavNode::NavNode(const Vertex3& position, float size, float clearance)
    : position(position), size(size), clearance(clearance)
{
}

NavNode::~NavNode()
{
    while (links)
        delete links;
}

void NavNode::Dump(std::ostream&) const
{
}

void NavNode::Write(std::ostream& out) const
{
    BinaryWriter writer(out);
    WriteBlockHeader(writer, BlockTypeId, RecordVersion);
    writer.WriteVertex3(position);
    writer.WriteFloat(size);
    writer.WriteFloat(clearance);
}

NavPortalNode::NavPortalNode(const Vertex3& position, float size, float clearance, Portal* portal,
                             std::int32_t roomIndex)
    : NavNode(position, size, clearance), portal(portal), roomIndex(roomIndex)
{
}

NavPortalNode::~NavPortalNode()
{
    // Has to happen in this destructor: Unhook still needs portalLinks, which is gone once the
    // base destructor runs.
    while (portalLinks)
        delete portalLinks;
    // The partner lives in another room's net, which may outlive this one.
    if (partner && partner->partner == this)
        partner->partner = nullptr;
}
