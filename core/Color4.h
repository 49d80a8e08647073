#pragma once
// The colour of message lines and the pointer: four floats, 1.0 full; passed by value.

struct Color4 {
    float r;
    float g;
    float b;
    float a;

    constexpr Color4(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) { }
};
