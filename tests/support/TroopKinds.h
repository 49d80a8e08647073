#pragma once
// Troop kinds for tests, as object files held in memory: "Grunt.kof" walks at 0.012, runs at
// 0.025, has a mass of 150 and three weapon entries, the second of which names a file that does
// not exist (gun.kof uses ammunition type 1 with range 30, pistol.kof type 3 with range 8);
// "Plain.kof" has no weapons, "Unarmed.kof" one entry whose file is missing, "Stiff.kof" may only
// stand.
#include "tests/support/TestFileSource.h"

inline constexpr const char* GruntFile = "[Info]\nType=TROOP\nWalkSpeed=0.012\nRunSpeed=0.025\nJumpSpeed=0.03\n"
                                         "[HUD]\nMain=grunt.hud\n[Physics]\nMass=150\n"
                                         "[Weapons]\nWeaponCount=3\n1=gun.kof\n2=missing.kof\n3=pistol.kof\n"
                                         "AmmoDef1=10\nAmmoDef2=5\nHasWeapon1=1\n";

inline void AddTroopFiles(TestFileSource& files)
{
    files.Add("Grunt.kof", GruntFile);
    files.Add("gun.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=1\n[Mode1]\nAmmoUsed=1\nAmmoType=1\nRange=30\n");
    files.Add("pistol.kof", "[Info]\nType=WEAPON\n[Stats]\nNumModes=1\n[Mode1]\nAmmoUsed=1\nAmmoType=3\nRange=8\n");
    files.Add("Plain.kof", "[Info]\nType=TROOP\n[Weapons]\nWeaponCount=0\n");
    files.Add("Unarmed.kof", "[Info]\nType=TROOP\n");
    files.Add("Stiff.kof", "[Info]\nType=TROOP\nKneel=0\nProne=0\nFly=0\n[Weapons]\nWeaponCount=0\n");
}

// The kind the player's troop is made of when no roster names one: levels that tests load need it
// beside them.
inline constexpr const char* DefaultPlayerFile = "SQD_NCO.KOF";
// It opens no HUD screen of its own.
inline constexpr const char* DefaultPlayerKind = "[Info]\nType=TROOP\n[HUD]\nMain=\n[Weapons]\nWeaponCount=0\n";
