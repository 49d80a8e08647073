#pragma once
// HUD types "Lines" (pairs of points), "PolyLine" (one open strip), "Polygon" (filled) and "Points":
// Num points in the element's colour, or its "ColorFunc"'s, drawn at the origin the parent gives.
// They take no input.
#include "hud/ElementColour.h"
#include "hud/HudElement.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Hud;
class HudBindings;
class HudCache;

class Primitive final : public HudElement {
public:
    enum class Kind { Lines, PolyLine, Polygon, Points };

    Primitive(HudHost& host, Kind kind, std::vector<Vertex2> points, ElementColour colour, std::int32_t number);

    // Keys "Num", "X<i>"/"Y<i>", the colour, "ColorFunc" and "Number".
    static std::unique_ptr<HudElement> CreateLines(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                   HudCache& cache);
    static std::unique_ptr<HudElement> CreatePolyLine(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                      HudCache& cache);
    static std::unique_ptr<HudElement> CreatePolygon(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                     HudCache& cache);
    static std::unique_ptr<HudElement> CreatePoints(Hud& hud, const std::string& section, const HudBindings& bindings,
                                                    HudCache& cache);

    // Points place themselves at the origin: the back ends take no origin for them.
    void Draw(Renderer& renderer, Vertex2 origin) override;

    Kind GetKind() const { return kind_; }
    const std::vector<Vertex2>& Points() const { return points_; }

private:
    static std::unique_ptr<HudElement> Create(Kind kind, Hud& hud, const std::string& section,
                                              const HudBindings& bindings);

    HudHost& host_;
    Kind kind_;
    std::vector<Vertex2> points_;
    ElementColour colour_;
    std::int32_t number_;
    // Points moved to the origin, kept to spare an allocation per frame.
    std::vector<Vertex2> placed_;
};
