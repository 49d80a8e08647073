#pragma once
// Matrix34: rigid placement (3x3 linear part plus translation, implied last row 0,0,0,1).
// Matrix44: full homogeneous matrix of view and projection set-ups. Row by row storage,
// element (i, j) at m[i * 4 + j]; points are column vectors on the right (p' = M p).

struct Matrix34 {
    float m[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
};

struct Matrix44 {
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};
