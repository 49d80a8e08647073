#pragma once
// The shared description of a vehicle (object files whose [Info] Type is CONTROLOBJ): its parts
// ("controllers"), one per animation number, each a sub-model turning about an axis of its first
// anchor by a value a named HUD input drives or steadily with time, hung on each other through
// numbered anchors; and its horn and engine sounds with the inputs that switch them.
#include "objects/AnimObjDesc.h"
#include "objects/GameWorld.h"

#include <cstdint>
#include <string>
#include <vector>

struct ControllerRecord {
    // What turns the part: the value of its input, or the frame time.
    enum Axis : std::int32_t { ValueX = 1, ValueY = 2, ValueZ = 3, TimeX = 11, TimeY = 12, TimeZ = 13 };

    // The HUD value named by Controller; empty when none.
    ValueGetter input;
    std::int32_t axisRule = ValueX;
    std::int32_t controllerNumber = 0;
    float rateScale = 1.0f;
    // Radians.
    float value = 0.0f;
    float maximum = 0.0f;
    float minimum = 0.0f;
    // (own anchor frame) x inverse (child anchor frame) of the link that hangs this part on its parent.
    Matrix34 linkMatrix;
    // 1-based sub-model; 0 when Room names none of the description's.
    std::int32_t subModel = 0;
    // Per link: the 0-based index of the child part, or -1 when the link is skipped.
    std::vector<std::int32_t> children;
    std::vector<std::int32_t> childNumbers;
    std::vector<std::int32_t> childAnchorIds;
    std::vector<std::int32_t> ownAnchorIds;
    std::int32_t linkCount = 0;
};

class ControlObjectDesc final : public AnimObjDesc {
public:
    // What an input adds to a part's value a tick, per unit of input and of Scale.
    static constexpr float RatePerInput = 0.0001f;
    static constexpr float SoundRange = 1000.0f;

    ControlObjectDesc(const IniFile& file, std::string name, GameWorld& world);

    std::int32_t TypeId() const override { return BlockType::ControlObject; }

    // Joins each part to its children by their anchors: a child number outside the parts, or a
    // link that would close a cycle, is skipped; so is a link whose models or anchors are missing.
    void Link(std::vector<ControllerRecord>& parts) const;
    // The model of the part; null when it has none.
    RoomTemplate* ModelOf(const ControllerRecord& part) const;

    std::vector<ControllerRecord> controllers;
    Sound* hornSound = nullptr;
    Sound* engineStartSound = nullptr;
    Sound* engineLoopSound = nullptr;
    Sound* engineStopSound = nullptr;
    ValueGetter hornInput;
    // Looked up, never read.
    ValueGetter hornResetInput;
    ValueGetter engineStartInput;
    ValueGetter engineStopInput;
};
