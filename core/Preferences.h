#pragma once
// The program's start-up configuration ("Preferences.ini"): one object holding every preference
// with its default, a struct per section, read once by the application and then read by everyone
// else. Code that needs one section takes only that section. PreferenceRows() lists every key
// once, in reading order, with the member it fills: the reader, Reset, the writers and the tests
// walk it, so a key's name is spelled in one place.
//
// Members are plain values: after start-up only the game thread changes them, except the time
// scale, which the game clock reads on every thread. Reals pass through single precision on their
// way in, defaults included (hence the float literals).
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

class IniFile;

// [AI]
struct AiPreferences {
    std::string dll = "NpcMind.dll"; // the AI library
    std::string speechGrammar; // empty: no speech recognition
};

// [Misc]
struct MiscPreferences {
    // HUD screen files.
    std::string victoryHud;
    std::string loadingHud;
    std::string statsHud;
    std::string briefingHud;
    std::string startGameHud;
    std::string mainMenuHud;
    std::string gameMenuHud;
    std::string pauseHud; // no key: stays empty
    std::string helpHud;
    std::string cursorHud;
    std::string appName = "Glass Meridian";
    // The player's name as typed on the settings screen; empty: the roster's.
    std::string playerName;
    bool viewAlways = true;
    bool actionDebug = false;
    // Off: the player opens doors only by looking at them.
    bool gameMode = true;
    std::int32_t input = 0; // 0 none, 1 joystick
    double lowMoraleMul = 0.2f;
    double highMoraleMul = 3.0f;
};

// [Sounds]
struct SoundPreferences {
    std::string menuSelect;
    std::string menuButton;
    std::string menuAdjust;
    std::string menuBack;
    bool enable = false;
    bool useWaveOut = false;
    bool talking = false;
    bool sampledSpeech = false;
    std::int32_t cdTrack = 0; // 0: none
    std::int32_t maxSounds = 16;
    std::int32_t talkSpeed = 100;
    std::int32_t volume = 100; // percent
    std::int32_t cdVolume = 100; // percent
    double doorRange = 70.0f;
};

// [Graphics]
struct GraphicsPreferences {
    bool mipMap = false;
    bool linear = false;
    bool shadows = false;
    bool bpp24 = false; // "24bpp"
    bool bz32 = false; // "32bz"
    bool shadowMaps = false;
    bool lightmaps = false;
    // Debug markers of the rooms drawn.
    bool showNodes = false;
    bool createNodes = false;
    bool noLights = false;
    bool skipNoTexture = false;
    bool softwareXForm = false;
    bool showFloors = false;
    bool bboxCull = false; // "BBoxCull"
    bool createTopLinks = false;
    bool display2D = true;
    bool displayTalk = true;
    bool force640 = true;
    bool fog = false;
    bool fullScreen = true;
    bool direct3D = false;
    bool secondaryHal = false; // "SecondaryHAL"
    bool multiStage = true;
    bool dither = true;
    // Meshes with more vertices than this are culled by their box when BBoxCull is on.
    std::int32_t bboxCutoff = 8; // "BBoxCutoff"
    std::int32_t messageTime = 10000; // milliseconds
    std::int32_t xRes = 640;
    std::int32_t yRes = 480;
    double aspect = 1.0f;
    double nearPlane = 1.5f; // "Near"
    double farPlane = 40000.0f; // "Far"
    double focal = 26.25f;
    double fogClose = 2.0f;
    double fogFar = 1000.0f;
    double gamma = 1.0f;
    // The gamma the picture is given: the preference, or 1 where it lies outside (0, 4].
    float UsableGamma() const { return gamma > 0.0 && gamma <= 4.0 ? static_cast<float>(gamma) : 1.0f; }
    // Frames shown at most at the display's refresh rate; off lets them run free, for measuring.
    bool frameLimit = true; // "FrameLimit"
};

// [Portals]: drawing rooms through portals.
struct PortalPreferences {
    bool culling = true;
    bool bounding = false;
    bool clipping = false;
    bool zBuffer = false; // "ZBuffer"
    bool overlap = false;
    bool clipFlip = false;
    // Portal levels that draw room geometry; 1 draws only the view's own room.
    std::int32_t roomDepth = 1;
};

// [Nodes]: navigation nets.
struct NodePreferences {
    bool hexNodeGrid = false;
    bool adjPortalNodes = false;
    bool edgeNodes = false;
    // Steepest slope, in degrees, that still counts as floor.
    double floorAngle = 30.0f;
    double nodeSpacing = 50.0f;
};

// [Physics]
struct PhysicsPreferences {
    bool collision = false;
    bool noDamage = false;
    bool noPcDamage = false; // "NoPCDamage"
    bool alwaysFly = true;
    double gravity = 0.0f;
    std::atomic<double> timeScale{1.0f};
    double drag = 0.004f;
    double stepHeight = 2.0f;
    double fallDeath = -0.09f;
};

// [Mouse]
struct MousePreferences {
    bool mouseLook = false;
    bool mouseClip = true;
    bool mouseInvert = false;
    double mouseSpeed = 1.0f;
};

// [Edit]
struct EditPreferences {
    bool wizardMode = false;
    double editRange = 20.0f;
};

struct Preferences {
    AiPreferences ai;
    MiscPreferences misc;
    SoundPreferences sounds;
    GraphicsPreferences graphics;
    PortalPreferences portals;
    NodePreferences nodes;
    PhysicsPreferences physics;
    MousePreferences mouse;
    EditPreferences edit;

    // Derived by Derive(); the built-in values hold until then.
    float floorCos = 0.866025f;
    float floorSin = 0.5f;
    float nodeSpacing = 50.0f;
    bool hexNodeGrid = false;

    // Every key back to its default.
    void Reset();
    // Every key from the file, or its default where the file lacks it (an unloaded file gives the
    // defaults), then the rules that follow the reading: Direct3D on the secondary device forces
    // full screen, and Derive.
    void Read(const IniFile& file);
    // Fills the derived values; called after the keys are read (and by tests that change a key).
    void Derive();

    // Stores a value in the member of the key's row when that member has the value's type; false
    // when no row matches (section and key in any case) or the types differ.
    bool Store(std::string_view section, std::string_view key, bool value);
    bool Store(std::string_view section, std::string_view key, std::int32_t value);
    bool Store(std::string_view section, std::string_view key, double value);
    bool Store(std::string_view section, std::string_view key, const std::string& value);
};

// The member a row fills.
using PreferenceSlot = std::variant<std::string*, bool*, std::int32_t*, double*, std::atomic<double>*>;

struct PreferenceRow {
    std::string_view section;
    std::string_view key;
    PreferenceSlot (*slot)(Preferences&);
};

// The 96 keys in reading order.
std::span<const PreferenceRow> PreferenceRows();
// The row of a key, section and key matched in any case; null when there is none.
const PreferenceRow* FindPreferenceRow(std::string_view section, std::string_view key);

// Writes one value into "preferences.ini" in the working directory (a file of that name in any
// case is the one written). The result of the write is not reported: a settings change that cannot
// be saved still holds for this run.
void WritePreferenceString(std::string_view section, std::string_view key, std::string_view text);
