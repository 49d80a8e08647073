#pragma once
// The program's start-up configuration ("Preferences.ini"): one object holding every preference
// with its default, read once by the application and then read by everyone else. Members are
// named after their keys; each block lists the keys of one section as the code that reads them
// arrives. Values derived from several keys are computed by Derive().
struct Preferences {
    // [Physics]

    // [Graphics]

    // Fills the derived values; called after the keys are read (and by tests that change a key).
    void Derive();
};
