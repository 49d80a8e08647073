/*
 * Turns a HUD section into a flat shape and draws it. The four public factories share one
 * signature and differ only in the kind they pass to Create, which reads the points, colour and
 * number once. Draw looks the colour up afresh, then picks the renderer call by kind. The stored
 * points never take in the origin, so one element can be drawn at different places.
 */
#include "hud/Primitive.h"

#include "hud/Hud.h"
#include "render/Renderer.h"

Primitive::Primitive(HudHost& host, Kind kind, std::vector<Vertex2> points, ElementColour colour, std::int32_t number)
    : host_(host), kind_(kind), points_(std::move(points)), colour_(colour), number_(number)
{
}

std::unique_ptr<HudElement> Primitive::Create(Kind kind, Hud& hud, const std::string& section,
                                              const HudBindings& bindings)
{
    const std::int32_t count = hud.ReadCount(section);
    std::vector<Vertex2> points;
    points.reserve(static_cast<std::size_t>(count));
    // Point keys count from 1: a count of 3 reads points 1, 2 and 3 into indices 0 to 2.
    for (std::int32_t i = 1; i <= count; ++i)
        points.push_back(hud.ReadPoint(section, i));
    const ElementColour colour = ElementColour::Read(hud, section, bindings);
    return std::make_unique<Primitive>(hud.Host(), kind, std::move(points), colour,
                                       hud.File().GetInt(section, "Number", 0));
}

std::unique_ptr<HudElement> Primitive::CreateLines(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                   HudCache&)
{
    return Create(Kind::Lines, hud, section, bindings);
}

std::unique_ptr<HudElement> Primitive::CreatePolyLine(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                      HudCache&)
{
    return Create(Kind::PolyLine, hud, section, bindings);
}

std::unique_ptr<HudElement> Primitive::CreatePolygon(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                     HudCache&)
{
    return Create(Kind::Polygon, hud, section, bindings);
}

std::unique_ptr<HudElement> Primitive::CreatePoints(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                    HudCache&)
{
    return Create(Kind::Points, hud, section, bindings);
}

void Primitive::Draw(Renderer& renderer, Vertex2 origin)
{
    const Color4 colour = colour_.For(host_, number_);
    switch (kind_) {
    case Kind::Lines:
        renderer.Draw2DLines(points_, colour, origin);
        break;
    case Kind::PolyLine:
        renderer.Draw2DLineStrip(points_, colour, origin);
        break;
    case Kind::Polygon:
        renderer.Draw2DPolygon(points_, colour, origin);
        break;
    case Kind::Points:
        // Refilled on each draw because the origin may have changed: a point (0.1, 0.2) at origin
        // (0.5, 0.5) becomes (0.6, 0.7).
        placed_.clear();
        for (const Vertex2& point : points_)
            placed_.push_back(point + origin);
        // The origin is already in the placed points, so it is not passed on a second time.
        renderer.Draw2DPoints(placed_, colour, Vertex2());
        break;
    }
}
