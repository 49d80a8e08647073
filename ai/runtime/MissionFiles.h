#pragma once
// Helpers of the mission-file readers (AIController's MissionLoader.cpp and MissionRecords.cpp)
// and of the spawn orders.
#include "core/Vertex3.h"

#include <cstdint>
#include <string>
#include <string_view>

class AIContext;
class IniFile;

// The character id of a load's first NPC; each NPC listed takes the next.
inline constexpr std::int32_t FirstMissionNpcId = -2147483647 - 1;

// The file name without its folders (after the last '\', else the last '/', else the last ':')
// and without its extension (from the last '.' on); empty for a name without a '.'.
std::string CutExtension(std::string_view name);

// "T", "t", "true", "True" or "TRUE", whole.
bool IsTrueWord(std::string_view value);

// The key's value as every reader takes it, at most IniFile::ValueLimit characters; a longer one
// is reported as cut, with its file, section, key and length.
std::string ReadValue(AIContext& context, const IniFile& file, std::string_view fileName, std::string_view section,
                      std::string_view key);

// An integer key that a record keeps in a byte, which keeps its low byte: a value outside 0..255
// is reported with what it became (TEAMID=306 joins team 50), as no designer means that.
std::uint8_t ReadByte(AIContext& context, const IniFile& file, std::string_view fileName, std::string_view section,
                      std::string_view key, std::int32_t fallback);

// Moves the point onto the room's navigation net: the node whose box (5 by 5) holds it, else a
// node the game places there (with its floor check, then at the nearest floor height it offers
// without); false, point unchanged, when none. A node placed here is handed back at once.
bool SnapToNavNet(AIContext& context, std::int32_t room, Vertex3& point);

// The arrival of a late NPC, on the game's thread: its "Objects.ini" object (or "Unknown") and its
// spawn order. Missing "Objects.ini": "Can't open file for input: Objects.ini".
void LoadObjectsIni(AIContext& context, std::int32_t id);
