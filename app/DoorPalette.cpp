/*
 * Steps a bank and a door number through the palette file, reading it again at each move. Moving
 * the bank changes which section the door count and names come from.
 */
#include "app/DoorPalette.h"

#include "core/IniFile.h"
#include "core/TextFormat.h"

namespace {

std::string BankSection(std::int32_t bank)
{
    return FormatText("Bank%d", bank);
}

} // namespace

void DoorPalette::Load()
{
    bank = 1;
    door = 1;
    const IniFile file(FileName, archive_, true);
    bankCount = file.GetInt("Info", "Banks", 0);
    ReadBank();
}

// With 3 doors, door 3 steps to 4 and wraps to 1. A door number of 7 kept from a larger bank also
// goes to 1.
std::int32_t DoorPalette::NextDoor()
{
    if (++door > doorCount)
        door = 1;
    ReadDoorName();
    return door;
}

std::int32_t DoorPalette::PrevDoor()
{
    if (--door < 1)
        door = doorCount;
    ReadDoorName();
    return door;
}

void DoorPalette::NextBank()
{
    if (++bank > bankCount)
        bank = 1;
    ReadBank();
}

void DoorPalette::PrevBank()
{
    if (--bank < 1)
        bank = bankCount;
    ReadBank();
}

void DoorPalette::ReadBank()
{
    const IniFile file(FileName, archive_, true);
    const std::string section = BankSection(bank);
    doorCount = file.GetInt(section, "Count", 0);
    bankName = file.GetString(section, "Name", EmptyName);
    // The door number is not reset with the bank, so one without an entry here reads as EmptyName
    // and HasDoor gives false.
    doorName = file.GetString(section, FormatText("%d", door), EmptyName);
}

void DoorPalette::ReadDoorName()
{
    const IniFile file(FileName, archive_, true);
    doorName = file.GetString(BankSection(bank), FormatText("%d", door), EmptyName);
}
