#pragma once
// A plain bounding-volume tree over a mesh's triangles, built from the vertex and triangle lists
// alone: the yardstick the game's triangle tree is timed and checked against. Each node holds the
// box of its triangles' boxes; a node of more than LeafSize triangles splits them at the median
// of their centres along the longest side of the centres' box. A query walks every node whose box
// meets it and lists the triangles whose boxes meet it, ascending.
#include "core/Vertex3.h"
#include "world/TriMesh.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class ReferenceBvh {
public:
    ReferenceBvh(const std::vector<Vertex3>& vertices, const std::vector<Triangle>& triangles)
    {
        for (const Triangle& t : triangles) {
            const Vertex3& a = vertices[static_cast<std::size_t>(t.vertices[0])];
            const Vertex3& b = vertices[static_cast<std::size_t>(t.vertices[1])];
            const Vertex3& c = vertices[static_cast<std::size_t>(t.vertices[2])];
            Box box{a, a};
            Grow(box, b);
            Grow(box, c);
            boxes_.push_back(box);
            order_.push_back(static_cast<std::int32_t>(order_.size()));
        }
        if (!order_.empty()) {
            nodes_.resize(1);
            Build(0, 0, order_.size());
        }
    }

    // Every triangle whose box meets the closed box from low to high, ascending, into out.
    void FindInBox(const Vertex3& low, const Vertex3& high, std::vector<std::int32_t>& out) const
    {
        out.clear();
        if (nodes_.empty())
            return;
        const Box query{low, high};
        std::int32_t stack[64];
        int top = 0;
        stack[top++] = 0;
        while (top > 0) {
            const Node& node = nodes_[static_cast<std::size_t>(stack[--top])];
            if (!Meets(node.box, query))
                continue;
            if (node.count > 0) {
                for (std::int32_t k = node.first; k < node.first + node.count; ++k) {
                    const std::int32_t triangle = order_[static_cast<std::size_t>(k)];
                    if (Meets(boxes_[static_cast<std::size_t>(triangle)], query))
                        out.push_back(triangle);
                }
            } else {
                stack[top++] = node.first;
                stack[top++] = node.first + 1;
            }
        }
        std::sort(out.begin(), out.end());
    }

private:
    static constexpr std::size_t LeafSize = 4;

    struct Box {
        Vertex3 min;
        Vertex3 max;
    };
    // A leaf of order_[first, first + count), or (count 0) the parent of nodes first and first + 1.
    struct Node {
        Box box;
        std::int32_t first = 0;
        std::int32_t count = 0;
    };

    static void Grow(Box& box, const Vertex3& p)
    {
        box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
        box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
    }

    static bool Meets(const Box& a, const Box& b)
    {
        return a.min.x <= b.max.x && b.min.x <= a.max.x && a.min.y <= b.max.y && b.min.y <= a.max.y &&
            a.min.z <= b.max.z && b.min.z <= a.max.z;
    }

    static float Centre(const Box& box, int axis)
    {
        switch (axis) {
        case 0:
            return box.min.x + box.max.x;
        case 1:
            return box.min.y + box.max.y;
        default:
            return box.min.z + box.max.z;
        }
    }

    // Fills node slot (already made) over order_[begin, end).
    void Build(std::size_t slot, std::size_t begin, std::size_t end)
    {
        Box box = boxes_[static_cast<std::size_t>(order_[begin])];
        for (std::size_t k = begin; k < end; ++k) {
            const Box& b = boxes_[static_cast<std::size_t>(order_[k])];
            Grow(box, b.min);
            Grow(box, b.max);
        }
        nodes_[slot].box = box;
        if (end - begin <= LeafSize) {
            nodes_[slot].first = static_cast<std::int32_t>(begin);
            nodes_[slot].count = static_cast<std::int32_t>(end - begin);
            return;
        }
        const Box& first = boxes_[static_cast<std::size_t>(order_[begin])];
        const Vertex3 firstCentre = (first.min + first.max) * 0.5f;
        Box centres{firstCentre, firstCentre};
        for (std::size_t k = begin; k < end; ++k) {
            const Box& b = boxes_[static_cast<std::size_t>(order_[k])];
            Grow(centres, (b.min + b.max) * 0.5f);
        }
        const Vertex3 extent = centres.max - centres.min;
        const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
        const std::size_t middle = begin + (end - begin) / 2;
        std::nth_element(order_.begin() + static_cast<std::ptrdiff_t>(begin),
                         order_.begin() + static_cast<std::ptrdiff_t>(middle),
                         order_.begin() + static_cast<std::ptrdiff_t>(end), [&](std::int32_t a, std::int32_t b) {
                             return Centre(boxes_[static_cast<std::size_t>(a)], axis) <
                                 Centre(boxes_[static_cast<std::size_t>(b)], axis);
                         });
        // The two children sit side by side, so the parent names the first.
        const std::size_t children = nodes_.size();
        nodes_.resize(children + 2);
        nodes_[slot].first = static_cast<std::int32_t>(children);
        Build(children, begin, middle);
        Build(children + 1, middle, end);
    }

    std::vector<Box> boxes_;
    std::vector<std::int32_t> order_;
    std::vector<Node> nodes_;
};
