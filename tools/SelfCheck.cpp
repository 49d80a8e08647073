// kiv_selfcheck: exercises the engine core that exists so far on a few known cases and prints
// each result, so a fresh build can be seen to work before the data tools and the game exist.
#include "core/Archive.h"
#include "core/BBox.h"
#include "core/BinaryStream.h"
#include "core/IniFile.h"
#include "core/KivError.h"
#include "core/Matrix34.h"
#include "core/MemoryInputStream.h"
#include "core/Plane.h"
#include "core/PointList.h"
#include "core/Vertex3.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <numbers>
#include <sstream>
#include <string>

namespace {

int failures = 0;

void Check(const char* what, bool ok, const std::string& detail)
{
    std::cout << (ok ? "  ok    " : "  FAIL  ") << what << ": " << detail << '\n';
    if (!ok)
        ++failures;
}

template <typename T> std::string Text(const T& value)
{
    std::ostringstream out;
    out << value;
    return out.str();
}

} // namespace

int main()
{
    std::cout << "Kiv Engine v0.08 self-check\n";

    // A placement: turn a quarter about z, then move; map a point and back.
    Matrix34 place;
    place.SetRotationZ(std::numbers::pi_v<float> / 2);
    place.SetTranslationColumn({10, 0, 0});
    const Vertex3 p = place.TransformPoint({1, 0, 0});
    const Vertex3 back = place.InverseRigid().TransformPoint(p);
    Check("placement", p.NearlyEquals({10, 1, 0}) && back.NearlyEquals({1, 0, 0}),
          Text(Vertex3{1, 0, 0}) + " -> " + Text(p) + " -> " + Text(back));

    // The binary form of a matrix and a vertex round-trips byte for byte.
    std::ostringstream bytes;
    place.Write(bytes);
    Vertex3{1, 2.5f, -3}.Write(bytes);
    MemoryInputStream in(bytes.str().data(), bytes.str().size(), "selfcheck");
    BinaryReader reader(in);
    const Matrix34 readPlace = reader.ReadMatrix34();
    const Vertex3 readVertex = reader.ReadVertex3();
    Check("binary forms", readPlace == place && readVertex == Vertex3{1, 2.5f, -3},
          std::to_string(bytes.str().size()) + " bytes, vertex " + Text(readVertex));

    // A movement segment enters a unit box through its top face.
    const BBox box({0, 0, 0}, {1, 1, 1});
    Vertex3 hit, normal;
    const bool clipped = box.ClipSegment({0.5f, 0.5f, 2}, {0.5f, 0.5f, -1}, &hit, &normal);
    Check("segment against box", clipped && hit.NearlyEquals({0.5f, 0.5f, 1}) && normal == Vertex3{0, 0, 1},
          Text(box) + " hit " + Text(hit) + " normal " + Text(normal));

    // A triangle that passes the box without touching it, and one through it.
    const bool miss = box.OverlapsTriangle({2, -1, 0.5f}, {3, 2, 0.5f}, {2, 3, 0.5f});
    const bool through = box.OverlapsTriangle({-1, -1, 0.5f}, {3, -1, 0.5f}, {-1, 3, 0.5f});
    Check("triangle against box", !miss && through,
          std::string("apart ") + (miss ? "overlaps" : "misses") + ", across " + (through ? "overlaps" : "misses"));

    // A square cut in half by a plane.
    PointList square({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    const int cut = square.ClipByPlane(Ray({1, 0, 0}, {1, 0, 0}));
    Check("polygon clip", cut == 0 && square.Count() == 4, "kept " + std::to_string(square.Count()) + " corners");

    // The demo data packed by scripts/run: the preferences read through the archive.
    if (std::filesystem::exists("KIV.rx")) {
        try {
            Archive archive("KIV.rx");
            IniFile prefs("Preferences.ini", &archive);
            const std::string name = prefs.GetString("Misc", "AppName", "");
            const int depth = prefs.GetInt("Portals", "RoomDepth", 1);
            Check("preferences from KIV.rx", prefs.IsLoaded() && !name.empty(),
                  std::to_string(archive.Entries().size()) + " members, AppName \"" + name + "\", RoomDepth " +
                      std::to_string(depth));
        } catch (const KivError& e) {
            Check("preferences from KIV.rx", false, e.what());
        }
    }

    std::cout << (failures == 0 ? "all checks passed\n" : "some checks FAILED\n");
    return failures == 0 ? 0 : 1;
}
