#pragma once
// The level editor's door palette: banks of door descriptions listed in "DoorWin.pal", stepped
// through by the door and bank commands. Every step reads the file again, so a designer may edit
// it while the game runs. A missing file reads as an empty palette: counts 0, names "Empty".
#include <cstdint>
#include <string>

class Archive;

class DoorPalette {
public:
    static constexpr const char* FileName = "DoorWin.pal";
    static constexpr const char* EmptyName = "Empty";

    // The file is looked for in the archive (when given) before the working directory.
    explicit DoorPalette(Archive* archive = nullptr) : archive_(archive) { }

    // Bank 1, door 1, and what the file says of them.
    void Load();
    // One door on, back to 1 past the bank's count; the door number.
    std::int32_t NextDoor();
    // One door back, to the count below 1; the door number.
    std::int32_t PrevDoor();
    // One bank on or back, wrapping as the doors do; the door number stays, even past the new
    // bank's count.
    void NextBank();
    void PrevBank();

    // Whether the current door names a description at all.
    bool HasDoor() const { return doorName != EmptyName; }

    std::int32_t bank = 1;
    std::int32_t door = 1;
    std::int32_t bankCount = 0;
    std::int32_t doorCount = 0;
    std::string bankName = EmptyName;
    std::string doorName = EmptyName;

private:
    void ReadBank();
    void ReadDoorName();

    Archive* archive_;
};
