#pragma once
// A binary space partition of convex polygons: polygons are chained, then built into a tree, or
// inserted into a built tree one at a time, and walked in order relative to a direction. The
// tree owns its nodes in one list; the links between them are plain pointers, so neither
// building, walking nor destruction recurses, however deep the tree.
#include "core/Plane.h"
#include "core/PointList.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <vector>

struct BspPolygon {
    PointList points;
    std::int32_t id = 0;
};

struct BspNode {
    // Every polygon of the node lies in its plane; in the order they joined it.
    std::vector<BspPolygon> polygons;
    Vertex3 normal;
    // Before the build, the nodes of one level are chained through front.
    BspNode* front = nullptr;
    BspNode* back = nullptr;
    BspNode* parent = nullptr;

    // Through the first point of the first polygon, along the normal.
    Ray Plane() const;
};

class BspTree {
public:
    using Visitor = std::function<void(const PointList& points, const Vertex3& normal, std::int32_t id)>;

    BspTree() = default;
    BspTree(const BspTree&) = delete;
    BspTree& operator=(const BspTree&) = delete;

    // Chains a polygon for the next build (or, once built, inserts it). An empty polygon has no
    // plane and is refused with a KivError.
    void Add(PointList points, const Vertex3& normal, std::int32_t id);
    // Partitions the chain. At each node the splitter is chosen among the chain: rate 1 takes the
    // first polygon; otherwise about `rate` candidates spread along the chain (every one for
    // rate 0) are tried, and one that splits strictly fewer polygons than the first replaces it.
    void Build(std::int32_t rate);
    // Sends one polygon down a built tree, split where it straddles a node's plane; coplanar
    // parts join that node. On a tree not yet built it is chained like Add.
    void Insert(PointList points, const Vertex3& normal, std::int32_t id);

    // Every polygon once, with its node's normal. At each node the back side comes first when
    // normal . direction >= 0, else the front side; the node's own polygons in between. For the
    // view direction that is front to back, for its opposite back to front. Before the build,
    // the chain in order.
    void Walk(const Vertex3& direction, const Visitor& visit) const;

    // "BspTree: " with the counts, then one node per line, depth first (front side before back),
    // indented by its depth: its side ("root", "front", "back"; "chain" before the build), its
    // plane, then "| id: points" per polygon.
    void Dump(std::ostream& out) const;

    const BspNode* Root() const { return root_; }
    bool Built() const { return built_; }
    std::int32_t NodeCount() const { return nodeCount_; }
    std::int32_t SplitCount() const { return splitCount_; }
    // Levels below a node count its front side only: a back chain stays on its node's level.
    // The root is level 1.
    std::int32_t DeepestLevel() const { return deepestLevel_; }

private:
    BspNode* NewNode(PointList points, const Vertex3& normal, std::int32_t id);
    void FreeNode(BspNode* node);
    void Partition(BspNode* node, std::int32_t rate);

    BspNode* root_ = nullptr;
    // The end of the chain while not built.
    BspNode* chainTail_ = nullptr;
    std::int32_t deepestLevel_ = 0;
    std::int32_t nodeCount_ = 0;
    std::int32_t splitCount_ = 0;
    bool built_ = false;
    // Owner of every node; freed nodes wait here to be reused.
    std::vector<std::unique_ptr<BspNode>> nodes_;
    std::vector<BspNode*> spare_;
};
