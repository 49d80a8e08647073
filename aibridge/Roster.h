#pragma once
// The troop rosters: "Roster1.ini" and "Roster2.ini" in the install directory, one section per
// character, named by the character. A spawn order and the player's spawn read their character
// from them.
#include <string>

class CharacterInfo;

class Roster {
public:
    // The type file of an entry that names none.
    static constexpr const char* DefaultType = "SQD_NCO.KOF";

    // Fills the character from the first roster whose section of that name gives a non-zero
    // Accuracy, and names it so; false, the character untouched, when neither does (a missing
    // roster file is no error).
    static bool Load(const std::string& installDir, const std::string& name, CharacterInfo& character);
};
