// The sound system's threads at once, for ThreadSanitizer: the game thread plays, stops and purges
// while a mixing thread ends voices, and another thread loads sounds, posts plays, lends the output
// and sets the CD volume; the CD timer runs on its own thread.
#include "tests/support/FakeSoundHost.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "app/audio/SoundSystem.h"
#include "core/EventQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

// Drives one SoundSystem with no device from several threads at once, so that a race shows up in
// the sanitizer's report. The main thread's 3000 passes set the length of the run, while the
// mixing and the other thread loop until the stop flag is set. Events posted on the way are run by
// the main thread in each pass. After both joins the system must come to rest with no active
// voice.
TEST(SoundThreads, GameMixingAndOtherThreadsShareTheSystem)
{
    WorkingDirectory folder;
    const std::string names[] = {"wav\\A.wav", "wav\\B.wav", "wav\\C.wav"};
    folder.Dir().Write("wav/A.wav", Level16(1, 22050, 100, 200));
    folder.Dir().Write("wav/B.wav", Level16(2, 11025, 200, 300));
    folder.Dir().Write("wav/C.wav", WavFile(1, 8, 44100, std::vector<std::uint8_t>(500, 140)));
    folder.Dir().Write("cd/track01.wav", Level16(1, 22050, 50, 220));
    folder.Dir().Write("cd/track02.wav", Level16(1, 22050, 60, 110));

    FakeSoundHost host;
    host.PlaceObject(1, 1, {0.0f, 20.0f, 0.0f});
    SoundSystemOptions options;
    options.nullOutput = true;
    options.cdFolder = (folder.Dir().Path() / "cd").string();
    SoundSystem system(host, false, 6, std::move(options));

    // Atomic because both helper loops read it while the main thread writes it.
    std::atomic<bool> stop{false};
    std::thread mixing([&] {
        std::vector<std::int16_t> frames(2 * 64);
        while (!stop.load())
            system.Mixer().Pull(frames);
    });
    std::thread other([&] {
        // The fixed seeds, 7 here and 11 below, repeat each thread's sequence of random numbers;
        // how the threads interleave still varies.
        std::mt19937 random(7);
        while (!stop.load()) {
            Sound* sound = system.GetSound(names[random() % 3], 2);
            if (sound) {
                switch (random() % 3) {
                case 0:
                    // The flag is masked out because the Release below gives back this thread's
                    // reference; an auto-release play would give it back a second time.
                    sound->Play(static_cast<std::int32_t>(random() & 0xFF) & ~SoundFlag::AutoRelease);
                    break;
                case 1:
                    sound->PlayAt({0.0f, 10.0f, 0.0f}, SoundFlag::AlwaysSteal, 50.0);
                    break;
                default:
                    sound->PlayAtObject(1, 0, SoundFlag::Directional, 40.0);
                    break;
                }
                sound->Release();
            }
            // Lending and taking back happen in one step, so the output is never left suspended
            // when the loop ends.
            if (random() % 8 == 0) {
                system.Suspend();
                system.Resume();
            }
            system.SetCdVolume(static_cast<std::int32_t>(random() % 128));
            host.gameTime.fetch_add(1);
            std::this_thread::yield();
        }
    });

    std::mt19937 random(11);
    int started = 0;
    for (int pass = 0; pass < 3000; ++pass) {
        Sound* sound = system.GetSound(names[random() % 3], 3);
        if (sound) {
            const std::int32_t flags = static_cast<std::int32_t>(random() & 0xFF);
            // An auto-release play keeps the count it was given.
            const std::int32_t voice = sound->Play(flags);
            started += voice >= 0;
            // With the flag set and voice 3, the reference goes with the play; with voice -1
            // nothing plays that could drop it, so it is dropped here.
            if (!(flags & SoundFlag::AutoRelease) || voice < 0)
                sound->Release();
            if (random() % 5 == 0)
                sound->StopAll();
        }
        if (random() % 7 == 0)
            system.StopVoice(static_cast<std::int32_t>(random() % 16));
        if (random() % 50 == 0)
            system.StopAll();
        if (random() % 10 == 0)
            system.PurgeUnused();
        if (random() % 100 == 0)
            system.PlayCdTrack(1 + static_cast<std::int32_t>(random() % 2), 0);
        system.RequestCdTrack(2);
        system.UpdateCd();
        system.UpdateListener({0.0f, static_cast<float>(pass % 30), 0.0f}, {1.0f, 0.0f, 0.0f}, 1, pass);
        // With the largest time as the limit every queued event counts as due, so the loop empties
        // the queue whatever the game time is.
        while (std::unique_ptr<Event> event = host.app.GameTimeQueue().PopDue(std::numeric_limits<std::int32_t>::max()))
            event->Execute();
        while (std::unique_ptr<Event> event = host.app.RealTimeQueue().PopDue(std::numeric_limits<std::int32_t>::max()))
            event->Execute();
    }
    // Set before the joins, which would otherwise wait forever.
    stop = true;
    other.join();
    mixing.join();
    host.app.GameTimeQueue().Flush();
    system.StopAll();
    system.PurgeUnused();
    EXPECT_EQ(system.ActiveVoices(), 0);
    // Guards against a run that passes because hardly any play got a voice.
    EXPECT_GT(started, 100);
}
