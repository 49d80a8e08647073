/*
 * Fills, resets and updates the settings through one table that ties each section and key to a
 * typed pointer into a Preferences object. Read and Reset walk the whole table, taking defaults
 * from a freshly built object, while Store looks up a single row and writes only when the types
 * agree. Values computed from the keys are separate copies: Read refreshes them as its last step,
 * but after Reset or Store they stay as they were until Derive is called. Saving to the ini file
 * is a path of its own that leaves the object in memory alone.
 */
#include "core/Preferences.h"

#include "core/IniFile.h"
#include "core/Path.h"
#include "core/ProfileWriter.h"
#include "core/TextFormat.h"

#include <cmath>
#include <type_traits>

namespace {

// Both member pointers are template arguments, so each row gets its own plain function, whose
// address can sit in a constexpr table. The member's declared type picks the variant alternative;
// a member whose type is not in PreferenceSlot, such as a float, does not compile here.
template <auto Section, auto Member> PreferenceSlot SlotOf(Preferences& preferences)
{
    return &(preferences.*Section.*Member);
}

// In the order the keys are read.
constexpr PreferenceRow Rows[] = {
    {"AI", "DLL", SlotOf<&Preferences::ai, &AiPreferences::dll>},
    {"AI", "SpeechGrammar", SlotOf<&Preferences::ai, &AiPreferences::speechGrammar>},
    {"Misc", "VictoryHUD", SlotOf<&Preferences::misc, &MiscPreferences::victoryHud>},
    {"Misc", "LoadingHUD", SlotOf<&Preferences::misc, &MiscPreferences::loadingHud>},
    {"Misc", "StatsHUD", SlotOf<&Preferences::misc, &MiscPreferences::statsHud>},
    {"Misc", "BriefingHUD", SlotOf<&Preferences::misc, &MiscPreferences::briefingHud>},
    {"Misc", "StartGameHUD", SlotOf<&Preferences::misc, &MiscPreferences::startGameHud>},
    {"Misc", "MainMenuHUD", SlotOf<&Preferences::misc, &MiscPreferences::mainMenuHud>},
    {"Misc", "GameMenuHUD", SlotOf<&Preferences::misc, &MiscPreferences::gameMenuHud>},
    {"Misc", "HelpHUD", SlotOf<&Preferences::misc, &MiscPreferences::helpHud>},
    {"Misc", "CursorHUD", SlotOf<&Preferences::misc, &MiscPreferences::cursorHud>},
    {"Misc", "AppName", SlotOf<&Preferences::misc, &MiscPreferences::appName>},
    {"Sounds", "MenuSelect", SlotOf<&Preferences::sounds, &SoundPreferences::menuSelect>},
    {"Sounds", "MenuButton", SlotOf<&Preferences::sounds, &SoundPreferences::menuButton>},
    {"Sounds", "MenuAdjust", SlotOf<&Preferences::sounds, &SoundPreferences::menuAdjust>},
    {"Sounds", "MenuBack", SlotOf<&Preferences::sounds, &SoundPreferences::menuBack>},
    {"Graphics", "MipMap", SlotOf<&Preferences::graphics, &GraphicsPreferences::mipMap>},
    {"Graphics", "Linear", SlotOf<&Preferences::graphics, &GraphicsPreferences::linear>},
    {"Graphics", "Shadows", SlotOf<&Preferences::graphics, &GraphicsPreferences::shadows>},
    {"Graphics", "24bpp", SlotOf<&Preferences::graphics, &GraphicsPreferences::bpp24>},
    {"Graphics", "32bz", SlotOf<&Preferences::graphics, &GraphicsPreferences::bz32>},
    {"Graphics", "ShadowMaps", SlotOf<&Preferences::graphics, &GraphicsPreferences::shadowMaps>},
    {"Graphics", "Lightmaps", SlotOf<&Preferences::graphics, &GraphicsPreferences::lightmaps>},
    {"Graphics", "ShowNodes", SlotOf<&Preferences::graphics, &GraphicsPreferences::showNodes>},
    {"Graphics", "CreateNodes", SlotOf<&Preferences::graphics, &GraphicsPreferences::createNodes>},
    {"Graphics", "NoLights", SlotOf<&Preferences::graphics, &GraphicsPreferences::noLights>},
    {"Portals", "Culling", SlotOf<&Preferences::portals, &PortalPreferences::culling>},
    {"Portals", "Bounding", SlotOf<&Preferences::portals, &PortalPreferences::bounding>},
    {"Portals", "Clipping", SlotOf<&Preferences::portals, &PortalPreferences::clipping>},
    {"Portals", "ZBuffer", SlotOf<&Preferences::portals, &PortalPreferences::zBuffer>},
    {"Portals", "Overlap", SlotOf<&Preferences::portals, &PortalPreferences::overlap>},
    {"Portals", "ClipFlip", SlotOf<&Preferences::portals, &PortalPreferences::clipFlip>},
    {"Graphics", "SkipNoTexture", SlotOf<&Preferences::graphics, &GraphicsPreferences::skipNoTexture>},
    {"Graphics", "SoftwareXForm", SlotOf<&Preferences::graphics, &GraphicsPreferences::softwareXForm>},
    {"Graphics", "ShowFloors", SlotOf<&Preferences::graphics, &GraphicsPreferences::showFloors>},
    {"Graphics", "BBoxCull", SlotOf<&Preferences::graphics, &GraphicsPreferences::bboxCull>},
    {"Graphics", "CreateTopLinks", SlotOf<&Preferences::graphics, &GraphicsPreferences::createTopLinks>},
    {"Nodes", "HexNodeGrid", SlotOf<&Preferences::nodes, &NodePreferences::hexNodeGrid>},
    {"Nodes", "AdjPortalNodes", SlotOf<&Preferences::nodes, &NodePreferences::adjPortalNodes>},
    {"Sounds", "Enable", SlotOf<&Preferences::sounds, &SoundPreferences::enable>},
    {"Physics", "Collision", SlotOf<&Preferences::physics, &PhysicsPreferences::collision>},
    {"Sounds", "UseWaveOut", SlotOf<&Preferences::sounds, &SoundPreferences::useWaveOut>},
    {"Sounds", "Talking", SlotOf<&Preferences::sounds, &SoundPreferences::talking>},
    {"Graphics", "Display2D", SlotOf<&Preferences::graphics, &GraphicsPreferences::display2D>},
    {"Graphics", "DisplayTalk", SlotOf<&Preferences::graphics, &GraphicsPreferences::displayTalk>},
    {"Nodes", "EdgeNodes", SlotOf<&Preferences::nodes, &NodePreferences::edgeNodes>},
    {"Physics", "NoDamage", SlotOf<&Preferences::physics, &PhysicsPreferences::noDamage>},
    {"Graphics", "Force640", SlotOf<&Preferences::graphics, &GraphicsPreferences::force640>},
    {"Misc", "ViewAlways", SlotOf<&Preferences::misc, &MiscPreferences::viewAlways>},
    {"Sounds", "SampledSpeech", SlotOf<&Preferences::sounds, &SoundPreferences::sampledSpeech>},
    {"Mouse", "MouseLook", SlotOf<&Preferences::mouse, &MousePreferences::mouseLook>},
    {"Mouse", "MouseClip", SlotOf<&Preferences::mouse, &MousePreferences::mouseClip>},
    {"Graphics", "Fog", SlotOf<&Preferences::graphics, &GraphicsPreferences::fog>},
    {"Physics", "NoPCDamage", SlotOf<&Preferences::physics, &PhysicsPreferences::noPcDamage>},
    {"Misc", "ActionDebug", SlotOf<&Preferences::misc, &MiscPreferences::actionDebug>},
    {"Mouse", "MouseInvert", SlotOf<&Preferences::mouse, &MousePreferences::mouseInvert>},
    {"Graphics", "FullScreen", SlotOf<&Preferences::graphics, &GraphicsPreferences::fullScreen>},
    {"Physics", "AlwaysFly", SlotOf<&Preferences::physics, &PhysicsPreferences::alwaysFly>},
    {"Graphics", "Direct3D", SlotOf<&Preferences::graphics, &GraphicsPreferences::direct3D>},
    {"Graphics", "SecondaryHAL", SlotOf<&Preferences::graphics, &GraphicsPreferences::secondaryHal>},
    {"Edit", "WizardMode", SlotOf<&Preferences::edit, &EditPreferences::wizardMode>},
    {"Misc", "GameMode", SlotOf<&Preferences::misc, &MiscPreferences::gameMode>},
    {"Graphics", "MultiStage", SlotOf<&Preferences::graphics, &GraphicsPreferences::multiStage>},
    {"Graphics", "Dither", SlotOf<&Preferences::graphics, &GraphicsPreferences::dither>},
    {"Portals", "RoomDepth", SlotOf<&Preferences::portals, &PortalPreferences::roomDepth>},
    {"Graphics", "BBoxCutoff", SlotOf<&Preferences::graphics, &GraphicsPreferences::bboxCutoff>},
    {"Sounds", "CDTrack", SlotOf<&Preferences::sounds, &SoundPreferences::cdTrack>},
    {"Sounds", "MaxSounds", SlotOf<&Preferences::sounds, &SoundPreferences::maxSounds>},
    {"Sounds", "TalkSpeed", SlotOf<&Preferences::sounds, &SoundPreferences::talkSpeed>},
    {"Graphics", "MessageTime", SlotOf<&Preferences::graphics, &GraphicsPreferences::messageTime>},
    {"Sounds", "Volume", SlotOf<&Preferences::sounds, &SoundPreferences::volume>},
    {"Sounds", "CDVolume", SlotOf<&Preferences::sounds, &SoundPreferences::cdVolume>},
    {"Graphics", "XRes", SlotOf<&Preferences::graphics, &GraphicsPreferences::xRes>},
    {"Graphics", "YRes", SlotOf<&Preferences::graphics, &GraphicsPreferences::yRes>},
    {"Misc", "Input", SlotOf<&Preferences::misc, &MiscPreferences::input>},
    {"Graphics", "Aspect", SlotOf<&Preferences::graphics, &GraphicsPreferences::aspect>},
    {"Nodes", "FloorAngle", SlotOf<&Preferences::nodes, &NodePreferences::floorAngle>},
    {"Nodes", "NodeSpacing", SlotOf<&Preferences::nodes, &NodePreferences::nodeSpacing>},
    {"Physics", "Gravity", SlotOf<&Preferences::physics, &PhysicsPreferences::gravity>},
    {"Physics", "TimeScale", SlotOf<&Preferences::physics, &PhysicsPreferences::timeScale>},
    {"Physics", "Drag", SlotOf<&Preferences::physics, &PhysicsPreferences::drag>},
    {"Graphics", "Near", SlotOf<&Preferences::graphics, &GraphicsPreferences::nearPlane>},
    {"Graphics", "Far", SlotOf<&Preferences::graphics, &GraphicsPreferences::farPlane>},
    {"Graphics", "Focal", SlotOf<&Preferences::graphics, &GraphicsPreferences::focal>},
    {"Mouse", "MouseSpeed", SlotOf<&Preferences::mouse, &MousePreferences::mouseSpeed>},
    {"Graphics", "FogClose", SlotOf<&Preferences::graphics, &GraphicsPreferences::fogClose>},
    {"Graphics", "FogFar", SlotOf<&Preferences::graphics, &GraphicsPreferences::fogFar>},
    {"Misc", "LowMoraleMul", SlotOf<&Preferences::misc, &MiscPreferences::lowMoraleMul>},
    {"Misc", "HighMoraleMul", SlotOf<&Preferences::misc, &MiscPreferences::highMoraleMul>},
    {"Sounds", "DoorRange", SlotOf<&Preferences::sounds, &SoundPreferences::doorRange>},
    {"Physics", "StepHeight", SlotOf<&Preferences::physics, &PhysicsPreferences::stepHeight>},
    {"Edit", "EditRange", SlotOf<&Preferences::edit, &EditPreferences::editRange>},
    {"Graphics", "Gamma", SlotOf<&Preferences::graphics, &GraphicsPreferences::gamma>},
    {"Physics", "FallDeath", SlotOf<&Preferences::physics, &PhysicsPreferences::fallDeath>},
    {"Graphics", "FrameLimit", SlotOf<&Preferences::graphics, &GraphicsPreferences::frameLimit>},
    {"Misc", "PlayerName", SlotOf<&Preferences::misc, &MiscPreferences::playerName>},
};

// There is one overload for each type in PreferenceSlot, and the member's type picks it. The
// member is taken by non-const reference, so a bool cannot slip into the integer overload or the
// reverse. A type added to the variant needs an overload here as well, or the walk in Read stops
// compiling.
void ReadInto(const IniFile& file, const PreferenceRow& row, std::string& member, const std::string& fallback)
{
    member = file.GetString(row.section, row.key, fallback);
}
void ReadInto(const IniFile& file, const PreferenceRow& row, bool& member, bool fallback)
{
    member = file.GetBool(row.section, row.key, fallback);
}
void ReadInto(const IniFile& file, const PreferenceRow& row, std::int32_t& member, std::int32_t fallback)
{
    member = file.GetInt(row.section, row.key, fallback);
}
void ReadInto(const IniFile& file, const PreferenceRow& row, double& member, double fallback)
{
    // Narrowing the fallback loses nothing while the defaults are float literals: 0.2f widened
    // into a double member narrows back to the same float. A default written as a plain 0.2 would
    // be rounded here, and Read would then give a slightly different value from Reset.
    member = file.GetFloat(row.section, row.key, static_cast<float>(fallback));
}
void ReadInto(const IniFile& file, const PreferenceRow& row, std::atomic<double>& member,
              const std::atomic<double>& fallback)
{
    // An atomic cannot be copied, so the default is loaded and the result stored explicitly. The
    // store is one indivisible write, so a thread reading the time scale meanwhile sees either the
    // old value or the new one.
    member.store(file.GetFloat(row.section, row.key, static_cast<float>(fallback.load())));
}

// Calls apply(member, default) for every row.
template <class F> void ForEachRow(Preferences& preferences, F&& apply)
{
    // A new object carries the member initialisers from the header, which makes them the only
    // place where defaults are written. It lives until the walk ends, so `apply` may use the
    // fallback reference during its call but must not keep it.
    Preferences defaults;
    for (const PreferenceRow& row : Rows) {
        // The visit turns the row's variant into a pointer of the real type, so `apply` is
        // compiled once for each of the five alternatives and has to accept them all, the atomic
        // included.
        std::visit(
            [&](auto* member) {
                using Member = std::remove_pointer_t<decltype(member)>;
                // The same slot function is run on the defaults object. A row's alternative
                // depends on its member's type and not on the object, so this std::get always
                // finds the type it asks for and cannot throw.
                apply(row, *member, *std::get<Member*>(row.slot(defaults)));
            },
            row.slot(preferences));
    }
}

// T is taken by value, so the string overload of Store gives std::string here rather than a
// reference, and T* matches an alternative of the variant.
template <class T> bool StoreIn(Preferences& preferences, std::string_view section, std::string_view key, T value)
{
    const PreferenceRow* row = FindPreferenceRow(section, key);
    if (!row)
        return false;
    // The variant needs a name because std::get_if takes its address. The pointer inside leads to
    // the member of `preferences`, so writing through it changes the caller's object even though
    // the slot is const.
    const PreferenceSlot slot = row->slot(preferences);
    // The match is on the exact type, with no conversion between numbers. Storing the integer 1
    // under "Physics", "Gravity" finds the row, but the slot holds a double*, so nothing changes
    // and the result is false.
    if (T* const* member = std::get_if<T*>(&slot)) {
        **member = value;
        return true;
    }
    // A double has a second possible home, the atomic behind "Physics", "TimeScale". The test is
    // made at compile time because for the other types the store would not be meaningful.
    if constexpr (std::is_same_v<T, double>) {
        if (std::atomic<double>* const* member = std::get_if<std::atomic<double>*>(&slot)) {
            (*member)->store(value);
            return true;
        }
    }
    return false;
}

} // namespace

// Assigning a new Preferences would not compile, because the atomic time scale makes the struct
// non-copyable; hence the walk over the rows. A member without a row, such as misc.pauseHud, is
// not touched.
void Preferences::Reset()
{
    ForEachRow(*this, [](const PreferenceRow&, auto& member, const auto& fallback) {
        if constexpr (std::is_same_v<std::remove_cvref_t<decltype(member)>, std::atomic<double>>)
            member.store(fallback.load());
        else
            member = fallback;
    });
}

void Preferences::Read(const IniFile& file)
{
    // Every row is assigned, whether or not the file has its key, so reading a second file leaves
    // nothing behind from the first. The full-screen rule has to wait for the end of this walk:
    // FullScreen, Direct3D and SecondaryHAL are separate rows, and the forced value must override
    // whatever the file gave.
    ForEachRow(*this, [&file](const PreferenceRow& row, auto& member, const auto& fallback) {
        ReadInto(file, row, member, fallback);
    });
    // The secondary Direct3D device only runs full screen.
    if (graphics.direct3D && graphics.secondaryHal)
        graphics.fullScreen = true;
    Derive();
}

void Preferences::Derive()
{
    // Pi as a float, widened, times 1/180 as a double: the last bits of the cosine depend on it.
    const double radiansPerDegree = static_cast<double>(3.14159265358979f) * (1.0 / 180.0);
    // The angle is in degrees. With the default of 30 it becomes about 0.5236 radians, giving
    // 0.866025 and 0.5, the same as the values built into the header. The work is done in double
    // and rounded to float only at the end.
    floorCos = static_cast<float>(std::cos(nodes.floorAngle * radiansPerDegree));
    floorSin = static_cast<float>(std::sin(nodes.floorAngle * radiansPerDegree));
    nodeSpacing = static_cast<float>(nodes.nodeSpacing);
    hexNodeGrid = nodes.hexNodeGrid;
}

bool Preferences::Store(std::string_view section, std::string_view key, bool value)
{
    return StoreIn(*this, section, key, value);
}

bool Preferences::Store(std::string_view section, std::string_view key, std::int32_t value)
{
    return StoreIn(*this, section, key, value);
}

// This overload serves the plain double members and the atomic one. A float argument also arrives
// here, since it is promoted to double.
bool Preferences::Store(std::string_view section, std::string_view key, double value)
{
    return StoreIn(*this, section, key, value);
}

// Pass a std::string and not a bare literal: a character pointer converts to bool before it
// converts to a string, so a literal would choose the bool overload.
bool Preferences::Store(std::string_view section, std::string_view key, const std::string& value)
{
    return StoreIn(*this, section, key, value);
}

std::span<const PreferenceRow> PreferenceRows()
{
    // The table has static storage, so the span and the pointers into it stay valid for the whole
    // run.
    return Rows;
}

const PreferenceRow* FindPreferenceRow(std::string_view section, std::string_view key)
{
    // The scan is linear and the first match wins, so a pair listed twice would only ever be found
    // at its first row. The loop variable must stay a reference, because its address is what the
    // caller receives.
    for (const PreferenceRow& row : Rows) {
        if (SameNameIgnoringCase(row.section, section) && SameNameIgnoringCase(row.key, key))
            return &row;
    }
    return nullptr;
}

void WritePreferenceString(std::string_view section, std::string_view key, std::string_view text)
{
    // The edit owns copies of the three texts, so the views need not outlive the call or end in a
    // null character. Section and key are not looked up in the table, so they are passed on
    // exactly as spelled by the caller.
    const ProfileEdit edit{std::string(section), std::string(key), std::string(text)};
    // The writer takes a sequence of edits; this passes the address of the single one, with length
    // 1.
    WriteProfileStrings(Path::MakeCurrentDirectory("preferences.ini"), {&edit, 1});
}
