#pragma once
// The colour of message lines and the pointer: four floats, 1.0 full; passed by value.

struct Color4 {
    float r;
    float g;
    float b;
    float a;

    constexpr Color4(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) { }
};

// A message line's colour that asks for the HUD element's own: the game's ordinary lines.
inline constexpr Color4 ElementMessageColour{0.0f, 0.0f, 0.0f, -1.0f};
