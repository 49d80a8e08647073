/*
 * Sorts polygons into a binary tree of planes, cutting those that straddle one, and visits them in
 * order along a direction. Until Build runs, added polygons sit in a plain chain through the front
 * links; Build takes the head of a chain as a plane and divides the rest into a front and a back
 * chain, over and over. After that Add and Insert both send a polygon down the finished tree,
 * where each piece joins a node on the same plane or becomes a leaf. Walk and Dump accept either
 * state.
 */
#include "world/PolygonTree.h"

#include "core/KivError.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <utility>

// Taken from the first polygon's first point, so a node in use needs at least one polygon with a
// point. Coplanar polygons are appended behind the first and leave the plane as it was.
Ray BspNode::Plane() const
{
    return Ray(polygons.front().points.Points().front(), normal);
}

// Nodes are owned one by one through nodes_, so their addresses survive its growth and the raw
// links stay good. A spare node was reset when freed, so the polygon pushed here becomes its
// first.
BspNode* BspTree::NewNode(PointList points, const Vertex3& normal, std::int32_t id)
{
    BspNode* node;
    if (!spare_.empty()) {
        node = spare_.back();
        spare_.pop_back();
    } else {
        nodes_.push_back(std::make_unique<BspNode>());
        node = nodes_.back().get();
    }
    node->polygons.push_back(BspPolygon{std::move(points), id});
    node->normal = normal;
    ++nodeCount_;
    return node;
}

// The caller must have moved the polygon out and must leave the node out of every chain: its
// memory stays with nodes_ and the next NewNode may hand it out again.
void BspTree::FreeNode(BspNode* node)
{
    *node = BspNode();
    spare_.push_back(node);
    --nodeCount_;
}

void BspTree::Add(PointList points, const Vertex3& normal, std::int32_t id)
{
    // Checked before a node exists, since Plane reads the first point.
    if (points.Count() == 0)
        throw KivError(FormatText("BspTree: polygon %d has no points", id));
    if (built_) {
        Insert(std::move(points), normal, id);
        return;
    }
    BspNode* node = NewNode(std::move(points), normal, id);
    if (chainTail_)
        chainTail_->front = node;
    else
        root_ = node;
    chainTail_ = node;
}

void BspTree::Partition(BspNode* node, std::int32_t rate)
{
    // Copied before anything is relinked, because the front links that hold the chain are
    // overwritten below.
    std::vector<BspNode*> chain;
    for (BspNode* n = node->front; n; n = n->front)
        chain.push_back(n);

    // A rate of 1 skips the search and divides by the node's own polygon.
    if (rate != 1 && !chain.empty()) {
        auto splits = [&](const BspNode* splitter) {
            const Ray plane = splitter->Plane();
            std::int32_t count = node->polygons.front().points.Classify(plane) == 0;
            for (const BspNode* n : chain)
                count += n->polygons.front().points.Classify(plane) == 0;
            return count;
        };
        const auto n = static_cast<std::int32_t>(chain.size());
        // At least 1, so that no rate (a negative one included) stops the search advancing.
        const std::int32_t step = rate > 0 && rate < n ? std::max(n / rate, 1) : 1;
        BspNode* best = node;
        std::int32_t fewest = splits(node);
        // The rate sets roughly how many candidates are tried, each against the whole chain. With
        // 20 polygons and rate 5 the step is 4, so positions 5, 9, 13 and 17 are tested, which are
        // chain[4], [8], [12] and [16].
        for (std::int32_t position = 1 + step; position <= n; position += step) {
            BspNode* candidate = chain[static_cast<std::size_t>(position - 1)];
            const std::int32_t count = splits(candidate);
            // On a tie the earlier candidate stays, the node's own polygon first of all.
            if (count < fewest) {
                fewest = count;
                best = candidate;
            }
        }
        // Only the contents change places; the node keeps its links, so its parent still points at
        // the right one.
        if (best != node) {
            std::swap(best->polygons, node->polygons);
            std::swap(best->normal, node->normal);
        }
    }

    const Ray plane = node->Plane();
    std::vector<BspNode*> front;
    std::vector<BspNode*> back;
    for (BspNode* n : chain) {
        BspPolygon& polygon = n->polygons.front();
        PointList behind;
        switch (polygon.points.SplitByPlane(plane, behind)) {
        // Cut in two: n keeps the front piece and a new node takes the back piece under the same
        // id.
        case 0:
            front.push_back(n);
            back.push_back(NewNode(std::move(behind), n->normal, polygon.id));
            ++splitCount_;
            break;
        case 1:
            front.push_back(n);
            break;
        // On the same plane: the polygon moves into this node and its own normal is dropped, so
        // Walk reports the node's normal for it.
        case 2:
            node->polygons.push_back(std::move(polygon));
            FreeNode(n);
            break;
        default:
            polygon.points = std::move(behind);
            back.push_back(n);
            break;
        }
    }
    // Every node of a chain gets this node as parent, which is final only for the head. The others
    // get their real parent when the head is partitioned in turn.
    auto link = [node](const std::vector<BspNode*>& nodes) -> BspNode* {
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            nodes[i]->front = i + 1 < nodes.size() ? nodes[i + 1] : nullptr;
            nodes[i]->back = nullptr;
            nodes[i]->parent = node;
        }
        return nodes.empty() ? nullptr : nodes.front();
    };
    node->front = link(front);
    node->back = link(back);
}

void BspTree::Build(std::int32_t rate)
{
    // An empty tree stays unbuilt, so polygons added later still form a chain. A second call
    // changes nothing.
    if (built_ || !root_)
        return;
    struct Pending {
        BspNode* chain;
        std::int32_t level;
    };
    std::vector<Pending> pending{{root_, 1}};
    while (!pending.empty()) {
        const Pending work = pending.back();
        pending.pop_back();
        // The back chain stays on this level; the front chain goes one deeper.
        for (BspNode* node = work.chain; node; node = node->back) {
            deepestLevel_ = std::max(deepestLevel_, work.level);
            // This sets node->back to the head of the new back chain, which the loop then
            // partitions next.
            Partition(node, rate);
            if (node->front)
                pending.push_back({node->front, work.level + 1});
        }
    }
    built_ = true;
    chainTail_ = nullptr;
}

void BspTree::Insert(PointList points, const Vertex3& normal, std::int32_t id)
{
    if (points.Count() == 0)
        throw KivError(FormatText("BspTree: polygon %d has no points", id));
    if (!built_) {
        Add(std::move(points), normal, id);
        return;
    }
    struct Pending {
        BspNode* node;
        PointList points;
        std::int32_t level;
    };
    std::vector<Pending> pending;
    pending.push_back({root_, std::move(points), 1});
    // Hands a piece to the child on that side, or hangs it there as a new leaf. Only front links
    // raise the level, as in Build: a leaf behind the root is on level 1, one in front of it on
    // level 2.
    auto descend = [&](BspNode* node, BspNode* BspNode::*side, PointList part, std::int32_t level) {
        if (BspNode* child = node->*side) {
            pending.push_back({child, std::move(part), level});
            return;
        }
        BspNode* leaf = NewNode(std::move(part), normal, id);
        leaf->parent = node;
        node->*side = leaf;
        deepestLevel_ = std::max(deepestLevel_, level);
    };
    while (!pending.empty()) {
        // Moved out before the pop, since descend may push onto the same stack.
        Pending work = std::move(pending.back());
        pending.pop_back();
        BspNode* node = work.node;
        PointList behind;
        switch (work.points.SplitByPlane(node->Plane(), behind)) {
        case 2:
            node->polygons.push_back(BspPolygon{std::move(work.points), id});
            break;
        case 1:
            descend(node, &BspNode::front, std::move(work.points), work.level + 1);
            break;
        case -1:
            descend(node, &BspNode::back, std::move(behind), work.level);
            break;
        // Straddles the plane, so both pieces go on separately. If the root has no children yet,
        // one polygon becomes two leaves with the same id.
        default:
            ++splitCount_;
            descend(node, &BspNode::front, std::move(work.points), work.level + 1);
            descend(node, &BspNode::back, std::move(behind), work.level);
            break;
        }
    }
}

void BspTree::Walk(const Vertex3& direction, const Visitor& visit) const
{
    // The visitor must not insert into this tree, as that could grow the polygon list being looped
    // over.
    auto visitNode = [&visit](const BspNode* node) {
        for (const BspPolygon& polygon : node->polygons)
            visit(polygon.points, node->normal, polygon.id);
    };
    if (!built_) {
        // Without a build there is no order in space: polygons come as they were added and
        // direction is ignored.
        for (const BspNode* node = root_; node; node = node->front)
            visitNode(node);
        return;
    }
    // The child to visit before the node. With normal (0, 0, 1), direction (0, 0, 1) gives a
    // product of 1 and the back child; direction (0, 0, -1) gives -1 and the front child.
    auto first = [&direction](const BspNode* node) {
        return node->normal.Dot(direction) >= 0.0f ? node->back : node->front;
    };
    auto second = [&direction](const BspNode* node) {
        return node->normal.Dot(direction) >= 0.0f ? node->front : node->back;
    };
    // Down, then back up through the parent links, knowing by where we came from what is next.
    const BspNode* node = root_;
    // Null matches the root's missing parent, so the root counts as entered from above. The same
    // null parent ends the walk.
    const BspNode* from = nullptr;
    while (node) {
        const BspNode* next;
        if (from == node->parent) {
            if (const BspNode* child = first(node)) {
                next = child;
            } else {
                visitNode(node);
                next = second(node) ? second(node) : node->parent;
            }
        } else if (from == first(node)) {
            visitNode(node);
            next = second(node) ? second(node) : node->parent;
        } else {
            // Back from the second child: the node was visited before going down there, so only
            // the way up is left.
            next = node->parent;
        }
        from = node;
        node = next;
    }
}

void BspTree::Dump(std::ostream& out) const
{
    // Counts through to_string so that the stream's locale cannot group their digits.
    out << "BspTree: " << std::to_string(nodeCount_) << " nodes, " << std::to_string(splitCount_)
        << " splits, deepest level " << std::to_string(deepestLevel_) << (built_ ? "\n" : ", not built\n");
    struct Pending {
        const BspNode* node;
        const char* side;
        std::size_t depth;
    };
    // A stack rather than recursion, as for the walks: a tree may be deep.
    std::vector<Pending> pending;
    if (root_)
        pending.push_back({root_, built_ ? "root" : "chain", 0});
    while (!pending.empty()) {
        const Pending work = pending.back();
        pending.pop_back();
        const BspNode* node = work.node;
        // One space at depth 0 and two more per link, so depth 2 is indented by 5. Unlike the
        // level, depth grows along back links too.
        out << std::string(1 + 2 * work.depth, ' ') << work.side << ' ' << node->Plane();
        for (const BspPolygon& polygon : node->polygons) {
            out << " | " << std::to_string(polygon.id) << ':';
            for (const Vertex3& point : polygon.points.Points())
                out << ' ' << point;
        }
        out << '\n';
        if (!built_) {
            // Before the build the front links are the chain, all on one level.
            if (node->front)
                pending.push_back({node->front, "chain", 0});
            continue;
        }
        // Pushed before the front child so that the front subtree is popped and printed first.
        if (node->back)
            pending.push_back({node->back, "back", work.depth + 1});
        if (node->front)
            pending.push_back({node->front, "front", work.depth + 1});
    }
}
