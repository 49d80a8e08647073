#pragma once
// The program's start-up configuration ("Preferences.ini"): one object holding every preference
// with its default, read once by the application and then read by everyone else. Members are
// named after their keys; each block lists the keys of one section as the code that reads them
// arrives. Values derived from several keys are computed by Derive().
struct Preferences {
    // [Physics]

    // [Graphics]
    bool mipMap = false;
    bool linear = false;
    bool bpp24 = false; // "24bpp"
    bool bz32 = false; // "32bz"
    bool softwareXForm = false;
    bool skipNoTexture = false;
    bool fog = false;
    // Room lighting and drawing.
    bool shadows = false;
    bool shadowMaps = false;
    bool lightmaps = false;
    bool noLights = false;
    bool bboxCull = false; // "BBoxCull"
    bool multiStage = true;
    // Meshes with more vertices than this are culled by their box when BBoxCull is on.
    int bboxCutoff = 8; // "BBoxCutoff"
    // Reals pass through single precision on their way in.
    double aspect = 1.0f;
    double fogClose = 2.0f;
    double fogFar = 1000.0f;
    // Debug markers of the rooms drawn.
    bool showNodes = false;

    // [Portals]: drawing rooms through portals.
    bool culling = true;
    bool bounding = false;
    bool clipping = false;
    bool zBuffer = false; // "ZBuffer"
    bool clipFlip = false;
    // Portal levels that draw room geometry; 1 draws only the view's own room.
    int roomDepth = 1;

    // [Misc]
    // Off: the player opens doors only by looking at them.
    bool gameMode = true;

    // [Nodes]
    // Steepest slope, in degrees, that still counts as floor.
    double floorAngle = 30.0f;

    // Derived by Derive(); the built-in values hold until then.
    float floorCos = 0.866025f;
    float floorSin = 0.5f;

    // Fills the derived values; called after the keys are read (and by tests that change a key).
    void Derive();
};
