// The net file ("NDS"): a node count, then per node its record (NavNode::Write), its link count and
// link entries (the other node's position, the width, the clearance), little-endian.
#include "aibridge/NavNet.h"

#include "core/AtomicFileWriter.h"
#include "core/BinaryStream.h"
#include "core/InputFileStream.h"
#include "core/KivError.h"
#include "core/TextFormat.h"

#include <cmath>
#include <unordered_set>
#include <vector>

namespace {

// A stored node within this (squared) of one already in the net is that node.
constexpr float SameNode = 0.00001f;
// The smallest node record with its link count, and a link entry.
constexpr std::int64_t NodeRecordBytes = 32;
constexpr std::int64_t LinkEntryBytes = 20;

void CheckFinite(const BinaryReader& reader, bool finite)
{
    if (!finite)
        throw KivError(reader.Stream().Name() + ": a number of the navigation net is not finite");
}

} // namespace

void NavNet::Save(const std::string& fileName) const
{
    const auto write = [this](std::ostream& out) {
        BinaryWriter writer(out);
        writer.WriteInt32(static_cast<std::int32_t>(nodes.size()));
        // A link is written under the later of its nodes: when the other one has been written.
        std::unordered_set<const NavNode*> written;
        std::vector<const NavLink*> entries;
        for (const auto& node : nodes) {
            node->Write(out);
            entries.clear();
            for (const NavLink* link = node->links; link; link = link->NextFor(*node)) {
                const NavNode* other = link->OtherEnd(*node);
                // Portal nodes are placed again at every build; a closed link stays closed.
                if (!other->IsPortal() && link->width > 0.0f && written.contains(other))
                    entries.push_back(link);
            }
            writer.WriteInt32(static_cast<std::int32_t>(entries.size()));
            for (const NavLink* link : entries) {
                writer.WriteVertex3(link->OtherEnd(*node)->position);
                writer.WriteFloat(link->width);
                writer.WriteFloat(link->clearance);
            }
            written.insert(node.get());
        }
    };
    try {
        WriteFileAtomically(fileName, write);
    } catch (const KivError&) {
        throw KivError("Can't open file for output: " + fileName);
    }
}

bool NavNet::Load(const std::string& fileName)
{
    try {
        InputFileStream stream(fileName);
        BinaryReader reader(stream);
        const std::int32_t count = reader.ReadInt32();
        CheckCount(reader, count, NodeRecordBytes, BytesLeft(reader), "node count");
        for (std::int32_t n = 0; n < count; ++n) {
            // Only node records can be in the file; nothing else could be skipped, having no size.
            const std::int32_t type = reader.ReadInt32();
            const std::int32_t version = reader.ReadInt32();
            if (type != NavNode::BlockTypeId || version != NavNode::RecordVersion)
                throw KivError(FormatText("%s: record %d is not a navigation node", stream.Name().c_str(), n));
            const Vertex3 position = reader.ReadVertex3();
            const float size = reader.ReadFloat();
            const float clearance = reader.ReadFloat();
            CheckFinite(reader, Finite(position) && std::isfinite(size) && std::isfinite(clearance));

            NavNode* node = FindNearest(position);
            if (!node || (node->position - position).LengthSquared() > SameNode) {
                nodes.push_back(std::make_unique<NavNode>(position, size, clearance));
                node = nodes.back().get();
            }
            const std::int32_t links = reader.ReadInt32();
            CheckCount(reader, links, LinkEntryBytes, BytesLeft(reader), "link count");
            for (std::int32_t l = 0; l < links; ++l) {
                const Vertex3 at = reader.ReadVertex3();
                const float width = reader.ReadFloat();
                const float linkClearance = reader.ReadFloat();
                CheckFinite(reader, Finite(at) && std::isfinite(width) && std::isfinite(linkClearance));
                NavNode* other = FindNearest(at);
                if (!other)
                    throw KivError("Problem loading NavNet.");
                if (other != node)
                    new NavLink(*node, *other, width, linkClearance);
            }
        }
        return true;
    } catch (const KivError&) {
        return false;
    }
}
