#pragma once
// One character as a person: name, type file, team, thirteen statistics, stance, condition, gait
// and the animation code that follows from them. Every troop embeds one, the troop's snapshot
// copies it to the AI library (so it is shared code), rosters fill it and the HUD shows it.
#include "core/GameObject.h"
#include "core/Vertex3.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

class BinaryReader;

class CharacterInfo : public GameObject {
public:
    enum Stance : std::int32_t { Stand = 1, Kneel = 2, Prone = 3, Fly = 4 };
    enum Condition : std::int32_t { Healthy = 1, Wounded = 2, Dead = 3, BeingHit = 4, Dying = 5 };
    enum MoveCode : std::int32_t { Walk = 2, Run = 4, Still = 7 };
    // Bits of the allowed stances.
    enum StanceBits : std::int32_t { MayKneel = 2, MayGoProne = 4, MayFly = 8, AllStances = 15 };
    static constexpr std::size_t MaxNameLength = 127;

    // Every field at its default; health through SetHealth(100).
    CharacterInfo();
    // The defaults, then Read: the reader stands after the block header.
    explicit CharacterInfo(BinaryReader& reader);

    void Dump(std::ostream& out) const override;
    void Write(std::ostream& out) const override;
    std::int32_t TypeId() const override;
    // 24 less than the bytes Write produces, as stored files have it.
    std::int32_t goSize() const override;
    std::int32_t goVersion() const override { return SizedBlockVersion; }

    // The fields after the block header. Health goes through SetHealth; the record's own stance,
    // condition and animation state are what the read ends with. A name of more than 127 bytes,
    // or any length beyond the bytes left, is a KivError.
    void Read(BinaryReader& reader);

    const std::string& Name() const { return name_; }
    // Keeps the first 127 bytes.
    void SetName(std::string_view name);
    float Health() const { return health_; }

    // The state rules; each that changes the state recomputes the animation code at the time.
    void SetHealth(float value, std::int32_t timeMs);
    void SetStance(std::int32_t stance, std::int32_t timeMs);
    // Codes outside 1..15 are ignored: they would spill into the condition and pose bits.
    void SetMoveCode(std::int32_t code, std::int32_t timeMs);
    void UpdateAnimCode(std::int32_t timeMs);

    // The spread of a shot from accuracy and health.
    float AimErrorScale() const;
    // The direction turned by the aim error, two draws of KivRand; a zero direction stays zero.
    Vertex3 ApplyAimError(const Vertex3& direction) const;

    std::string typeFile;
    std::int32_t tag = 0;
    std::int32_t team = -1;
    std::int32_t squad = -1;

    // The thirteen statistics, in their stored order (health is the third, set through SetHealth).
    float accuracy = 100.0f;
    float shields = 50.0f;
    float maxHealth = 100.0f;
    float morale = 50.0f;
    float maxMorale = 50.0f;
    float speed = 50.0f;
    float observation = 50.0f;
    float stamina = 50.0f;
    float experience = 0.0f;
    float leadership = 50.0f;
    float riskTaking = 50.0f;
    float dependability = 50.0f;

    // Game time of the last shot an AI order scheduled.
    std::int32_t shotTime = 0;
    std::int32_t allowedStances = AllStances;
    float kills = 0.0f;
    float killsSecond = 0.0f;
    float thirdCounter = 0.0f;
    std::int32_t animCode = 0;
    // When the animation code last changed.
    std::int32_t animTime = 0;
    std::int32_t moveCode = Still;
    std::int32_t stance = Stand;
    std::int32_t condition = Healthy;
    // 1 is normal; any other value overrides the animation code.
    std::int32_t pose = 1;

private:
    float health_ = 100.0f;
    std::string name_ = "Pelmar";
};
