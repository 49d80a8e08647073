#pragma once
// The demo game's room files and their textures, built with the room classes' own constructors.
// Three rooms laid out in one shared frame (z up, units of a foot, the world's unit): a hall with a
// doorway in its east wall, a corridor and an office beyond it; doorways are 8 feet high, ceilings
// 10 to 12. Each doorway is a portal in both rooms over the same opening, wound so that its normal
// faces into its own room; the portal and anchor frames are computed as reading computes them, so
// a written room reads and writes back byte for byte.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Image;
class RoomTemplate;

struct DemoRoom {
    // The file name ("Hall.kiv"), as a level names it.
    std::string fileName;
    std::unique_ptr<RoomTemplate> room;
};

struct DemoTexture {
    // As the rooms' texture lists name it ("Floor.tga").
    std::string name;
    std::unique_ptr<Image> image;
};

// The briefing's map ("Map.tga"): a square picture this many pixels a side, the player's start
// marked by an arrow of this colour (red | green << 8 | blue << 16).
inline constexpr int MapSize = 256;
inline constexpr std::uint32_t StartMark = 0x40FF40;

std::vector<DemoRoom> BuildDemoRooms();
std::vector<DemoTexture> BuildDemoTextures();

// Writes every room and model (DemoModels.h) into folder and every texture where the texture
// loader looks for it, folder/tga/ + the upper-cased name. Creates the folders; a file that cannot be written is a
// KivError naming it.
void WriteDemoData(const std::string& folder);
