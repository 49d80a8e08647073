#pragma once
// Libraries under SDL print their own errors to the standard error while SDL probes for a device:
// the ALSA library a dozen lines on a machine without a sound card ("cannot find card '0'"), the
// Wayland client one when no Wayland session can exist (no XDG_RUNTIME_DIR). SDL then takes the
// next driver, or the game says once, in its own words, that it plays without sound; the lines
// would only read as failures. The handlers live in the program itself, never in a module that
// could be unloaded. Each call is safe more than once and from any thread, and does nothing where
// the library is absent.

// The ALSA library's error messages go nowhere, for the rest of the process.
void QuietSoundDriverErrors();
// Without XDG_RUNTIME_DIR, the Wayland client's messages go nowhere; with it, nothing changes.
void QuietVideoProbeErrors();
