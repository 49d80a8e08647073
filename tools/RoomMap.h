#pragma once
// A top view of a level's rooms for its briefing's map, drawn from the rooms' own geometry: each
// floor in the mean colour of its texture, the feet of the walls that stand on a floor as light
// lines (a doorway leaves a gap in them, a pillar a square), the doorways themselves in amber, a
// faint grid every 10 feet, and marks such as where the player starts. North (+y) is up, east
// (+x) to the right; the rooms are centred and scaled to fit the square picture.
#include "core/Vertex3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Image;
class RoomTemplate;

// An arrow at a place on the map, pointing the way a horizontal direction goes.
struct MapMark {
    Vertex2 position;
    Vertex2 facing;
    std::uint32_t colour;
};

// A texture by the name the rooms' texture lists give it.
struct MapTexture {
    std::string name;
    const Image* image;
};

class RoomMap {
public:
    // Pixels as Image stores them: red | green << 8 | blue << 16.
    static constexpr std::uint32_t Background = 0x281E18;
    static constexpr std::uint32_t GridColour = 0x3A2E26;
    static constexpr std::uint32_t WallColour = 0xD2E2E8;
    static constexpr std::uint32_t DoorColour = 0x28AAF0;
    // A floor whose texture is not among those given.
    static constexpr std::uint32_t PlainFloor = 0x707070;

    // The frame that fits the rooms' boxes into a size by size picture. No rooms, rooms without a
    // bounded box, or a size below 16 is a KivError.
    RoomMap(const std::vector<const RoomTemplate*>& rooms, int size);

    // Where a point of the rooms' frame lands: column and row (row 0 at the top).
    Vertex2 PixelOf(const Vertex2& point) const;

    std::unique_ptr<Image> Draw(const std::vector<MapTexture>& textures, const std::vector<MapMark>& marks) const;

    // The mean of a picture's pixels, the colour it shows from afar.
    static std::uint32_t MeanColour(const Image& image);

private:
    std::vector<const RoomTemplate*> rooms_;
    int size_;
    float scale_ = 1.0f;
    Vertex2 origin_;
};
