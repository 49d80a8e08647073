// The sound system on a mixer with no device: the tests pull its frames, move the CD timer by hand
// and read the voices back.
#include "tests/support/FakeSoundHost.h"
#include "tests/support/KivErrorText.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include "app/audio/SoundEvents.h"
#include "app/audio/SoundSystem.h"
#include "core/Matrix34.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

namespace {

// Plays sounds, positional voices and CD tracks against small WAV files made for the run, then
// checks which voice a play got, its volume, pan and position, and the reference counts. Samples
// advance when a test pulls frames and CD tracks end when it advances the timer, so results do not
// depend on real time. Plays asked for on another thread wait as events in the host's queues until
// the test runs them. Two more tests need no fixture: they change environment variables and put
// them back.
constexpr std::int32_t Second = 22050;

// A fixed-point play that starts at that volume for a listener at the origin: within 4 units for
// full volume, else 10 units away with the range that leaves the volume wanted.
std::int32_t PlayAtVolume(Sound& sound, std::int32_t volume, std::int32_t flags)
{
    // At 127 the formula below would divide by a negative number and give a negative range, so
    // full volume comes from standing at the listener instead.
    if (volume >= 127)
        return sound.PlayAt(Vertex3(), flags, 100.0);
    // Solves volume = 127 * (1 - distance / range) for the range, at distance 10. The extra 0.5
    // keeps truncation on the wanted number: for 50 the range is about 16.6, the product 50.5 and
    // the volume 50.
    return sound.PlayAt(Vertex3(10.0f, 0.0f, 0.0f), flags, 10.0 / (1.0 - (volume + 0.5) / 127.0));
}

// Runs the queue's events due before now, as the main loop does.
int RunDue(EventQueue& queue, std::int32_t now)
{
    int ran = 0;
    // The event is destroyed at the end of each turn, which is when a posted play that has run is
    // gone and the count it held on its sound is back.
    while (std::unique_ptr<Event> event = queue.PopDue(now)) {
        event->Execute();
        ++ran;
    }
    return ran;
}

// Owns a temporary folder with two sounds and two CD tracks, and a sound system made over it. A
// test may replace or reset the system; the timers pointer then follows the newest system and is
// valid just as long as that system lives.
class SoundTest : public ::testing::Test {
protected:
    explicit SoundTest(std::int32_t voiceLimit = 16)
    {
        // 22050 frames at 22050 Hz last 1000 ms, long enough that the few frames the voice tests
        // pull never end this sound. Short.wav has 100 frames, so pulling 200 runs past its end.
        folder.Dir().Write("wav/Long.wav", Level16(1, 22050, 1000, Second));
        folder.Dir().Write("wav/Short.wav", Level16(1, 22050, 1000, 100));
        // The two tracks have different levels, 500 and 700, so a single pulled frame tells which
        // one is playing. Their lengths, 1000 ms and 500 ms, are what the CD timer tests count.
        folder.Dir().Write("cdaudio/track02.wav", Level16(1, 22050, 500, Second));
        folder.Dir().Write("cdaudio/track03.wav", Level16(1, 22050, 700, Second / 2));
        system = Make(voiceLimit);
    }

    std::unique_ptr<SoundSystem> Make(std::int32_t voiceLimit, bool cd = true)
    {
        auto manual = std::make_unique<ManualTimerService>();
        // The pointer is taken before the service is moved into the options, as the system owns it
        // afterwards and the tests still have to advance it.
        timers = manual.get();
        SoundSystemOptions options;
        options.nullOutput = true;
        options.timers = std::move(manual);
        // Without a CD folder the system has no disc, which is the case the last CD test asks for.
        if (cd)
            options.cdFolder = (folder.Dir().Path() / "cdaudio").string();
        return std::make_unique<SoundSystem>(host, false, voiceLimit, std::move(options));
    }

    void Pull(int frames)
    {
        // Two values for each frame, left then right, so last[0] and last[1] are the two channels
        // of the first frame.
        std::vector<std::int16_t> out(static_cast<std::size_t>(frames) * 2);
        system->Mixer().Pull(out);
        last = out;
    }

    // Runs posted plays from the game-time queue.
    int RunPlays() { return RunDue(host.app.GameTimeQueue(), std::numeric_limits<std::int32_t>::max()); }

    // Declared before the host and the system, so it is destroyed after them: the files stay in
    // place while anything may still read them.
    WorkingDirectory folder;
    FakeSoundHost host;
    ManualTimerService* timers = nullptr;
    std::unique_ptr<SoundSystem> system;
    std::vector<std::int16_t> last;
};

} // namespace

// ---- sounds by name ----

TEST_F(SoundTest, ASoundIsSharedByNameAndKeepsItsFirstSlotCount)
{
    Sound* first = system->GetSound("wav\\Long.wav", 3);
    ASSERT_NE(first, nullptr);
    // The other spelling opens the same file but makes a second Sound, with its own slots and its
    // own count.
    Sound* second = system->GetSound("WAV\\long.wav", 5);
    EXPECT_NE(second, first) << "names match exactly; the file is found in any case";
    Sound* again = system->GetSound("wav\\Long.wav", 5);
    EXPECT_EQ(again, first);
    // Each successful GetSound adds a count, so the two calls with the same spelling make 2. The
    // later request for 5 slots does not change the 3 of the first.
    EXPECT_EQ(first->RefCount(), 2);
    EXPECT_EQ(first->SlotCount(), 3);
    EXPECT_EQ(first->LengthMs(), 1000);
    EXPECT_EQ(system->GetSound("wav\\Short.wav", 0)->SlotCount(), 1);
    EXPECT_EQ(system->GetSound("wav\\Short.wav", -4)->SlotCount(), 1);
    EXPECT_EQ(system->GetSound("", 1), nullptr);
}

TEST_F(SoundTest, AMissingFileIsAskedForOnce)
{
    EXPECT_EQ(system->GetSound("wav\\Late.wav", 1), nullptr);
    // The failure is remembered under the name: making the file afterwards does not help the
    // second request.
    folder.Dir().Write("wav/Late.wav", Level16(1, 22050, 1, 10));
    EXPECT_EQ(system->GetSound("wav\\Late.wav", 1), nullptr);
    folder.Dir().Write("wav/Broken.wav", std::string("RIFF"));
    Sound* broken = system->GetSound("wav\\Broken.wav", 1);
    ASSERT_NE(broken, nullptr) << "read, though the library cannot measure it";
    // A file that is present but has no usable header still gives a Sound, with length -1, and the
    // refusal comes when it is played.
    EXPECT_EQ(broken->LengthMs(), -1);
    EXPECT_LT(broken->Play(0), 0);
}

TEST_F(SoundTest, AMissingSystemOrSoundAnswersNothing)
{
    EXPECT_EQ(SoundSystem::GetSound(nullptr, "wav\\Long.wav", 1), nullptr);
    EXPECT_EQ(SoundSystem::StopAll(nullptr), 0);
    EXPECT_EQ(Sound::StopAll(nullptr), 0);
    EXPECT_EQ(SoundSystem::GetSound(system.get(), "wav\\Long.wav", 2)->SlotCount(), 2);
    // Nothing has been played here and the answer is still 16, so the result is not the number of
    // plays stopped.
    EXPECT_EQ(SoundSystem::StopAll(system.get()), 16);
}

// ---- voices ----

TEST_F(SoundTest, TheVoiceLimitHoldsAtSixteenAndZeroPlaysNothing)
{
    // Limits are held between 0 and 16: 20 acts as 16 and -3 as 0.
    const struct {
        std::int32_t limit;
        std::int32_t plays;
    } rows[] = {{20, 16}, {16, 16}, {5, 5}, {0, 0}, {-3, 0}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.limit);
        system->StopAll();
        system->SetVoiceLimit(row.limit);
        // With 32 slots for 20 attempts the sound never runs out of slots, so a refused play can
        // be due to the voice limit alone. NeverSteal keeps a play from succeeding by replacing an
        // earlier one.
        Sound* sound = system->GetSound("wav\\Long.wav", 32);
        std::int32_t played = 0;
        for (int i = 0; i < 20; ++i)
            played += sound->Play(SoundFlag::NeverSteal) >= 0;
        EXPECT_EQ(played, row.plays);
        EXPECT_EQ(system->ActiveVoices(), row.plays);
    }
}

TEST_F(SoundTest, OneSlotPlayedTwiceWithAlwaysStealStartsAgain)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 1);
    ASSERT_EQ(sound->Play(0), 0);
    // Moves the first play off its start, so that the position of 0 checked below proves a new
    // play and not the old one left running.
    Pull(100);
    const SampleHandle first = system->Voice(0).sample;
    EXPECT_LT(sound->Play(0), 0) << "no flag: the busy slot stays";
    // NeverSteal wins when both flags are set.
    EXPECT_LT(sound->Play(SoundFlag::NeverSteal | SoundFlag::AlwaysSteal), 0);
    ASSERT_EQ(sound->Play(SoundFlag::AlwaysSteal), 0);
    EXPECT_NE(system->Voice(0).sample, first);
    EXPECT_EQ(system->Mixer().SamplePosition(system->Voice(0).sample), 0);
    EXPECT_EQ(system->ActiveVoices(), 1);
}

namespace {

// How far the busy plays have gone when the new play comes.
enum Progress {
    Unplayed, // none has played any data
    Level, // all as far
    Staggered, // voice (or slot) 0 furthest, each later one less far
};

// Sixteen busy voices with the volumes given.
struct VoiceRow {
    const char* name;
    std::vector<std::int32_t> volumes; // voices 0..15; missing ones play at 100
    std::vector<std::int32_t> kept; // started with flag 0x08
    Progress progress;
    std::int32_t volume; // of the new play
    std::int32_t flags;
    std::int32_t taken; // -1: nothing plays
};

} // namespace

TEST_F(SoundTest, ABusyVoiceIsTakenByVolumeThenByPosition)
{
    // When volumes differ and the new play is at least as loud as the quietest voice, the quietest
    // goes, the later of equals: a play at 20 against voices 3 and 7 at 20 takes 7. When all are
    // equal, or AlwaysSteal brings a play quieter than all, the furthest voice goes, so 10 against
    // a quietest of 20 takes voice 0. A voice that has played no data cannot be taken by position.
    const VoiceRow rows[] = {
        {"all the same, louder: furthest", {}, {}, Staggered, 127, SoundFlag::StealIfLouder, 0},
        {"all the same, quieter: not with 0x02", {}, {}, Staggered, 50, SoundFlag::StealIfLouder, -1},
        {"all the same, quieter: furthest with 0x04", {}, {}, Staggered, 50, SoundFlag::AlwaysSteal, 0},
        {"all the same and as far: the first", {}, {}, Level, 127, SoundFlag::AlwaysSteal, 0},
        {"all the same, none played yet: none", {}, {}, Unplayed, 127, SoundFlag::AlwaysSteal, -1},
        {"one quieter", {100, 100, 100, 100, 100, 20}, {}, Staggered, 50, SoundFlag::StealIfLouder, 5},
        {"ties go to the later",
         {100, 100, 100, 20, 100, 100, 100, 20},
         {},
         Staggered,
         20,
         SoundFlag::StealIfLouder,
         7},
        {"quieter than the quietest", {100, 100, 100, 20}, {}, Staggered, 10, SoundFlag::StealIfLouder, -1},
        {"quieter than the quietest, always", {100, 100, 100, 20}, {}, Staggered, 10, SoundFlag::AlwaysSteal, 0},
        {"kept voices are not taken", {100, 100, 100, 20, 100, 30}, {0, 3}, Staggered, 50, SoundFlag::StealIfLouder, 5},
        // The first takeable voice is not voice 0, so its volume differs from the starting minimum.
        {"voice 0 kept: the quietest, the later of equals", {}, {0}, Staggered, 127, SoundFlag::AlwaysSteal, 15},
        {"never", {100, 100, 100, 20}, {}, Staggered, 127, SoundFlag::NeverSteal | SoundFlag::AlwaysSteal, -1},
        {"no flag", {100, 100, 100, 20}, {}, Staggered, 127, 0, -1},
    };
    for (const VoiceRow& row : rows) {
        SCOPED_TRACE(row.name);
        system->StopAll();
        // Sixteen slots let one sound fill all sixteen voices, so it is the voices that run out.
        Sound* busy = system->GetSound("wav\\Long.wav", 16);
        for (std::int32_t v = 0; v < 16; ++v) {
            const bool kept = std::find(row.kept.begin(), row.kept.end(), v) != row.kept.end();
            // After StopAll the voices fill in order. The assert matters because the rows name
            // voices by index.
            ASSERT_EQ(busy->Play(kept ? SoundFlag::Keep : 0), v);
            const std::int32_t volume = v < static_cast<std::int32_t>(row.volumes.size()) ? row.volumes[v] : 100;
            // Set directly on the mixer, so a row can mix volumes freely without placing each play
            // at a distance.
            system->Mixer().SetSampleVolume(system->Voice(v).sample, volume);
            // Every voice already started moves on by 10 frames at each turn, so at the end voice
            // 0 is 160 frames in and voice 15 only 10.
            if (row.progress == Staggered)
                Pull(10);
        }
        // One pull after all have started leaves the sixteen voices exactly 10 frames in. Unplayed
        // rows skip both pulls and stay at 0.
        if (row.progress == Level)
            Pull(10);
        std::vector<SampleHandle> before;
        for (std::int32_t v = 0; v < 16; ++v)
            before.push_back(system->Voice(v).sample);

        Sound* newcomer = system->GetSound("wav\\Short.wav", 1);
        // Frees the newcomer's single slot, so the play competes for a voice and the slot rules
        // tested below do not come into it.
        newcomer->StopAll();
        EXPECT_EQ(PlayAtVolume(*newcomer, row.volume, row.flags), row.taken);
        // A handle changes when its voice is given to another play. With taken at -1 no index
        // matches, so all sixteen must be unchanged.
        for (std::int32_t v = 0; v < 16; ++v)
            EXPECT_EQ(system->Voice(v).sample == before[v], v != row.taken) << v;
        system->StopAll();
    }
}

TEST_F(SoundTest, ABusySlotIsTakenByVolumeThenByPosition)
{
    // Slots follow other rules than voices. Ties go to the earlier slot, a slot that has played
    // nothing can be taken, and AlwaysSteal takes the quietest even for a quieter play: 10 against
    // 90, 40 and 70 takes slot 1, not the furthest.
    const struct {
        const char* name;
        std::vector<std::int32_t> volumes; // of slots 0..2
        Progress progress;
        std::int32_t volume;
        std::int32_t flags;
        std::int32_t taken;
    } rows[] = {
        {"all the same, louder, none played: slot 0", {90, 90, 90}, Unplayed, 127, SoundFlag::StealIfLouder, 0},
        {"all the same, louder: furthest", {90, 90, 90}, Staggered, 127, SoundFlag::StealIfLouder, 0},
        {"all the same, quieter: slot 0 with 0x04", {90, 90, 90}, Staggered, 50, SoundFlag::AlwaysSteal, 0},
        {"all the same, quieter: not with 0x02", {90, 90, 90}, Staggered, 50, SoundFlag::StealIfLouder, -1},
        {"quietest, ties to the earlier", {90, 40, 40}, Staggered, 60, SoundFlag::StealIfLouder, 1},
        {"quietest whatever the new volume", {90, 40, 70}, Staggered, 10, SoundFlag::AlwaysSteal, 1},
        {"never", {90, 40, 70}, Staggered, 127, SoundFlag::NeverSteal | SoundFlag::AlwaysSteal, -1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        system->StopAll();
        // Three slots against sixteen voices: here the slots run out while free voices remain.
        Sound* sound = system->GetSound("wav\\Long.wav", 3);
        for (std::int32_t s = 0; s < 3; ++s) {
            ASSERT_EQ(sound->Play(0), s);
            system->Mixer().SetSampleVolume(system->Voice(s).sample, row.volumes[s]);
            if (row.progress == Staggered)
                Pull(10);
        }
        const SampleHandle before[] = {system->Voice(0).sample, system->Voice(1).sample, system->Voice(2).sample};
        // The new play takes the stopped play's voice, which is its slot's.
        EXPECT_EQ(PlayAtVolume(*sound, row.volume, row.flags), row.taken);
        for (std::int32_t s = 0; s < 3; ++s)
            EXPECT_EQ(system->Voice(s).sample == before[s], s != row.taken) << s;
    }
}

TEST_F(SoundTest, VolumeFallsWithDistanceAndPanFollowsDirection)
{
    // The second vector is the listener's right-hand side: a sound along it pans right, to 119,
    // one opposite pans left, to 8, and one at right angles stays at 63.
    system->UpdateListener(Vertex3(10.0f, 0.0f, 0.0f), Vertex3(0.0f, 1.0f, 0.0f), 1, 0);
    // Past 4 units the volume is 127 * (1 - distance / range), truncated: at 50 of 100 it is 63.5,
    // so 63. A negative result becomes 1, while exactly at the range it is 0. The pans fit 63.5 +
    // 55.5 * cosine of the angle to the right-hand side: for 8 and 8 units that is 63.5 + 39.2, so
    // 102.
    const struct {
        Vertex3 point;
        double range;
        std::int32_t volume;
        std::int32_t pan;
    } rows[] = {
        {{10.0f, 3.9f, 0.0f}, 100.0, 127, 119}, // within 4: full
        {{10.0f, 4.0f, 0.0f}, 100.0, 127, 119},      {{10.0f, 50.0f, 0.0f}, 100.0, 63, 119}, // half way
        {{10.0f, -100.0f, 0.0f}, 100.0, 0, 8}, // at the range: nothing
        {{10.0f, -150.0f, 0.0f}, 100.0, 1, 8}, // beyond: 1
        {{60.0f, 0.0f, 0.0f}, 0.0, 1, 63}, // no range
        {{10.0f, 0.0f, 0.0f}, 100.0, 127, 63}, // at the listener: no direction
        {{10.0f, 8.0f, 8.0f}, -10.0, 127, 102}, // a negative range holds at 127
        {{std::nanf(""), 0.0f, 0.0f}, 100.0, 0, 0}, // reals become ints by saturation, NaN as 0
        {{10.0f, 5.0f, 0.0f}, std::nan(""), 0, 119},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(system->VolumeAt(row.point, row.range), row.volume) << row.point.y;
        EXPECT_EQ(system->PanAt(row.point), row.pan) << row.point.y;
    }

    Sound* sound = system->GetSound("wav\\Long.wav", 4);
    EXPECT_GE(sound->PlayAt({10.0f, 3.9f, 0.0f}, 0, 100.0), 0);
    // A volume of exactly 0 refuses the play, yet one beyond the range has volume 1 and does get a
    // voice, as the next play shows.
    EXPECT_EQ(sound->PlayAt({10.0f, -100.0f, 0.0f}, 0, 100.0), -1);
    const std::int32_t far = sound->PlayAt({10.0f, -150.0f, 0.0f}, SoundFlag::Directional, 100.0);
    ASSERT_GE(far, 0);
    EXPECT_EQ(system->Mixer().SampleVolume(system->Voice(far).sample), 1);
    EXPECT_EQ(system->Mixer().SamplePan(system->Voice(far).sample), 8);
    EXPECT_EQ(system->Voice(far).kind, SoundVoice::Fixed);
    EXPECT_TRUE(system->Voice(far).directional);
}

TEST_F(SoundTest, TheListenerMovesFixedVoicesAndTheirTransform)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 4);
    const std::int32_t near = sound->PlayAt({0.0f, 50.0f, 0.0f}, SoundFlag::Directional, 100.0);
    const std::int32_t plain = sound->Play(0);
    ASSERT_GE(near, 0);
    ASSERT_GE(plain, 0);
    const SampleHandle h = system->Voice(near).sample;
    EXPECT_EQ(system->Mixer().SampleVolume(h), 63);

    // The listener is now 10 units from the source: 127 * 0.9 = 114.3, so 114. The source is at
    // right angles to the right-hand side, which keeps the pan in the middle.
    system->UpdateListener({0.0f, 40.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1, 0);
    EXPECT_EQ(system->Mixer().SampleVolume(h), 114);
    EXPECT_EQ(system->Mixer().SamplePan(h), 63);

    // The world moved 30 along x under the listener: the source comes from ahead and right.
    Matrix34 shift;
    shift.SetTranslation({30.0f, 0.0f, 0.0f});
    // The transform moves the voice's stored position before volume and pan are worked out. The
    // source goes from (0, 50) to (30, 50), 31.6 units from the listener: the volume is 127 *
    // 0.684, so 86, and the pan 63.5 + 55.5 * 0.949, so 116.
    system->UpdateListener({0.0f, 40.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, 1, 0, &shift);
    EXPECT_EQ(system->Voice(near).position.x, 30.0f);
    EXPECT_EQ(system->Mixer().SampleVolume(h), 86);
    EXPECT_EQ(system->Mixer().SamplePan(h), 116);
    // A play without a position keeps full volume and middle pan however the listener moves.
    EXPECT_EQ(system->Mixer().SampleVolume(system->Voice(plain).sample), 127);
    EXPECT_EQ(system->Mixer().SamplePan(system->Voice(plain).sample), 63);
}

TEST_F(SoundTest, AnObjectVoiceFollowsItsObjectByIdAndOutlivesIt)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 4);
    host.PlaceObject(7, 1, {0.0f, 50.0f, 0.0f});
    const std::int32_t voice = sound->PlayAtObject(7, 0, 0, 100.0);
    ASSERT_GE(voice, 0);
    const SampleHandle h = system->Voice(voice).sample;
    EXPECT_EQ(system->Voice(voice).kind, SoundVoice::Object);
    EXPECT_EQ(system->Voice(voice).objectId, 7);
    EXPECT_EQ(system->Mixer().SampleVolume(h), 63);

    // Moving the object changes nothing by itself; the voice looks it up by id at the next
    // UpdateListener. At 25 of 100 the volume is 127 * 0.75, so 95.
    host.PlaceObject(7, 1, {0.0f, 25.0f, 0.0f});
    system->UpdateListener({}, {1.0f, 0.0f, 0.0f}, 1, 0);
    EXPECT_EQ(system->Mixer().SampleVolume(h), 95);
    host.PlaceObject(7, 2, {0.0f, 90.0f, 0.0f});
    system->UpdateListener({}, {1.0f, 0.0f, 0.0f}, 1, 0);
    EXPECT_EQ(system->Mixer().SampleVolume(h), 127) << "in another room";

    // Gone: full volume once, then a fixed voice where it was last heard.
    host.RemoveObject(7);
    system->UpdateListener({}, {1.0f, 0.0f, 0.0f}, 1, 0);
    EXPECT_EQ(system->Mixer().SampleVolume(h), 127);
    EXPECT_EQ(system->Voice(voice).kind, SoundVoice::Fixed);
    // The result is 95 again, the volume for 25 units: the position kept is the last one heard in
    // the listener's room, not the one 90 units away in room 2.
    system->UpdateListener({}, {1.0f, 0.0f, 0.0f}, 1, 0);
    EXPECT_EQ(system->Mixer().SampleVolume(h), 95);

    // The voice became a fixed one when its object went, so stopping by object id passes it over
    // and its handle stays.
    EXPECT_EQ(system->StopObjectVoices(7), 16) << "no longer an object voice";
    EXPECT_EQ(system->Voice(voice).sample, h);
}

TEST_F(SoundTest, AnObjectPlayNeedsAPlayerAndTheRoomOrTheSightList)
{
    // Object 1 shares the player's room. Objects 2 and 3 are both in room 3, and only the one on
    // the sight list may play; an id with no object is refused.
    Sound* sound = system->GetSound("wav\\Long.wav", 8);
    host.PlaceObject(1, 1, {0.0f, 10.0f, 0.0f});
    host.PlaceObject(2, 3, {0.0f, 10.0f, 0.0f});
    host.PlaceObject(3, 3, {0.0f, 10.0f, 0.0f});
    host.See(3);
    EXPECT_GE(sound->PlayAtObject(1, 0, 0, 100.0), 0);
    EXPECT_EQ(sound->PlayAtObject(2, 0, 0, 100.0), -1);
    EXPECT_GE(sound->PlayAtObject(3, 0, 0, 100.0), 0);
    EXPECT_EQ(sound->PlayAtObject(99, 0, 0, 100.0), -1);
    const std::int32_t voice = sound->PlayAtObject(1, 0, 0, 100.0);
    EXPECT_EQ(system->StopObjectVoices(1), 16);
    // A handle of 0 marks a free voice.
    EXPECT_EQ(system->Voice(voice).sample, 0);
    // Object 1 is still in place, so the refusal that follows comes from the missing player alone.
    host.hasPlayer = false;
    EXPECT_EQ(sound->PlayAtObject(1, 0, 0, 100.0), -1);
}

TEST_F(SoundTest, PlaysFromOtherThreadsWaitForTheGameTimeQueue)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 4);
    // Posted plays are due at the game time of the call. PopDue gives events due before its
    // argument, so 500 runs none and 501 runs all three.
    host.gameTime = 500;
    host.PlaceObject(2, 3, {});
    std::thread([&] {
        // Off the main thread the answer is 0 because the play was posted; it is not a voice
        // number.
        EXPECT_EQ(sound->Play(0), 0);
        EXPECT_EQ(sound->PlayAt({0.0f, 50.0f, 0.0f}, 0, 100.0), 0);
        // Posted whatever the sight list says; checked when it runs.
        EXPECT_EQ(sound->PlayAtObject(2, 0, 0, 100.0), 0);
        system->PlayCdTrack(2, 0);
    }).join();
    EXPECT_EQ(system->ActiveVoices(), 0);
    EXPECT_EQ(sound->RefCount(), 4) << "each posted play holds a count";
    EXPECT_EQ(system->GetCdTrack(), 0);
    // Paused: the game-time queue is not run.
    EXPECT_EQ(RunDue(host.app.GameTimeQueue(), 500), 0);
    // Three events run but two voices start: object 2 is in another room and not on the sight
    // list, so its play is refused when it runs.
    EXPECT_EQ(RunDue(host.app.GameTimeQueue(), 501), 3);
    EXPECT_EQ(system->ActiveVoices(), 2);
    EXPECT_EQ(system->Voice(1).kind, SoundVoice::Fixed);
    EXPECT_EQ(sound->RefCount(), 1);
    // CD requests go to the real-time queue, so they are carried out even while game time stands
    // still.
    EXPECT_EQ(RunDue(host.app.RealTimeQueue(), 1), 1);
    EXPECT_EQ(system->GetCdTrack(), 2);
}

TEST_F(SoundTest, AutoReleaseBelongsToEachPlay)
{
    for (const bool autoFirst : {true, false}) {
        SCOPED_TRACE(autoFirst);
        system->StopAll();
        Sound* sound = system->GetSound("wav\\Short.wav", 2);
        // An auto-release play gives up a count the caller already holds. Each round uses two, one
        // for the play that ends and one for the play that is stopped, so one more is added to
        // that of GetSound.
        sound->AddRef();
        const std::int32_t base = sound->RefCount();
        sound->Play(autoFirst ? SoundFlag::AutoRelease : 0);
        sound->Play(autoFirst ? 0 : SoundFlag::AutoRelease);
        // 200 frames run both 100-frame plays to their end, and only the auto-release one lowers
        // the count, whichever started first.
        Pull(200);
        EXPECT_EQ(system->ActiveVoices(), 0);
        EXPECT_EQ(sound->RefCount(), base - 1);
        // A stopped auto-release play gives its count back too.
        sound->Play(SoundFlag::AutoRelease | SoundFlag::Loop);
        // Looping plays do not end by themselves, so the count below can only have come back
        // through StopAll.
        sound->Play(SoundFlag::Loop);
        sound->StopAll();
        EXPECT_EQ(sound->RefCount(), base - 2);
    }
}

TEST_F(SoundTest, APurgeKeepsASoundThatAPostedPlayHolds)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 1);
    // The posted play raises the count to 2, so after the Release below one count is left and the
    // purge must spare the sound.
    std::thread([&] { sound->PlayAt({}, 0, 100.0); }).join();
    sound->Release();
    system->PurgeUnused();
    EXPECT_EQ(system->GetSound("wav\\Long.wav", 1), sound) << "still there";
    sound->Release();
    EXPECT_EQ(RunPlays(), 1);
    EXPECT_EQ(system->ActiveVoices(), 1);
    // A voice does not hold a count: the sound is still playing at 0, and the next purge may
    // remove it.
    EXPECT_EQ(sound->RefCount(), 0);
    // Purging stops what still plays it.
    system->PurgeUnused();
    EXPECT_EQ(system->ActiveVoices(), 0);
    // The mixer runs on after the purge, so it must no longer read the data of the removed sound.
    Pull(10);

    // A flushed play gives its count back as well.
    Sound* other = system->GetSound("wav\\Short.wav", 1);
    std::thread([&] { other->Play(0); }).join();
    EXPECT_EQ(other->RefCount(), 2);
    // Flushing destroys the event without running it, and that alone has to return the count.
    host.app.GameTimeQueue().Flush();
    EXPECT_EQ(other->RefCount(), 1);
}

TEST_F(SoundTest, NothingPlaysWhileTheOutputIsLent)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 2);
    // Suspends do not nest: two of them are undone by the single Resume below.
    system->Suspend();
    system->Suspend();
    EXPECT_LT(sound->Play(0), 0);
    EXPECT_EQ(system->ActiveVoices(), 0);
    system->Resume();
    EXPECT_GE(sound->Play(0), 0);
    system->SetMasterVolume(0);
    // At master volume 0 a play is refused outright, not started silently. Both volumes are held
    // between 0 and 127.
    EXPECT_LT(sound->Play(0), 0);
    system->SetMasterVolume(300);
    EXPECT_EQ(system->GetMasterVolume(), 127);
    system->SetMasterVolume(-317);
    EXPECT_EQ(system->GetMasterVolume(), 0);
    system->SetCdVolume(500);
    EXPECT_EQ(system->GetCdVolume(), 127);
    system->SetCdVolume(-1);
    EXPECT_EQ(system->GetCdVolume(), 0);
}

TEST_F(SoundTest, StopVoiceStopsOnePlay)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 2);
    const std::int32_t a = sound->Play(0);
    const std::int32_t b = sound->Play(0);
    EXPECT_TRUE(system->StopVoice(a));
    EXPECT_FALSE(system->StopVoice(a));
    EXPECT_FALSE(system->StopVoice(-1));
    EXPECT_FALSE(system->StopVoice(16));
    EXPECT_EQ(system->ActiveVoices(), 1);
    EXPECT_NE(system->Voice(b).sample, 0);
    // The freed slot serves the next play.
    EXPECT_GE(sound->Play(SoundFlag::NeverSteal), 0);
}

TEST_F(SoundTest, StopPlayStopsThatPlayAndNotALaterOneInItsVoice)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 2);
    const std::int32_t voice = sound->Play(0);
    const SampleHandle first = system->Voice(voice).sample;
    ASSERT_NE(first, 0);
    EXPECT_TRUE(system->StopPlay(first));
    EXPECT_EQ(system->ActiveVoices(), 0);
    // A handle names one play, so stopping it again finds nothing, and 0, the mark of a free
    // voice, matches no play.
    EXPECT_FALSE(system->StopPlay(first));
    EXPECT_FALSE(system->StopPlay(0));

    // The next play takes the freed voice; the old play's name no longer reaches it.
    EXPECT_EQ(sound->Play(0), voice);
    const SampleHandle second = system->Voice(voice).sample;
    EXPECT_NE(second, first);
    EXPECT_FALSE(system->StopPlay(first));
    EXPECT_EQ(system->ActiveVoices(), 1);
    EXPECT_TRUE(system->StopPlay(second));
}

TEST_F(SoundTest, DestroyingTheSystemStopsItsVoicesFirst)
{
    Sound* sound = system->GetSound("wav\\Long.wav", 4);
    sound->Play(SoundFlag::Loop);
    sound->Play(SoundFlag::Loop | SoundFlag::AutoRelease);
    // Leaves a posted play in the host's queue, which outlives the system and is run after it has
    // gone.
    std::thread([&] { sound->Play(0); }).join();
    Pull(10);
    system.reset();
    // The posted play finds no system and does nothing.
    EXPECT_EQ(RunPlays(), 1);
}

// ---- CD ----

TEST_F(SoundTest, TheRequestedTrackFollowsWhenTheCurrentOneEnds)
{
    system->PlayCdTrack(2, 0);
    EXPECT_EQ(system->GetCdTrack(), 2);
    system->RequestCdTrack(3);
    // The timer counts microseconds: track 2 lasts 1000 ms, so one short of 1,000,000 it is still
    // current and the next one ends it. UpdateCd has to be called for the change to happen.
    timers->Advance(999'999);
    system->UpdateCd();
    EXPECT_EQ(system->GetCdTrack(), 2);
    timers->Advance(1);
    system->UpdateCd();
    EXPECT_EQ(system->GetCdTrack(), 3);
    Pull(1);
    EXPECT_EQ(last[0], 700);

    // With no other request the same track plays again from its start.
    Pull(Second / 4);
    // Track 3 lasts 500 ms. The timer ends it, not the frames pulled, which have reached only
    // about 250 ms.
    timers->Advance(500'000);
    system->UpdateCd();
    EXPECT_EQ(system->GetCdTrack(), 3);
    // Positions count from the start of the disc, and track 2 fills the first 1000 ms, so 1000 is
    // the start of track 3. StopCd counts within the track and gives 0.
    EXPECT_EQ(system->Mixer().CdPosition(), 1000);
    EXPECT_EQ(system->StopCd(), 0);
    EXPECT_EQ(system->GetCdTrack(), 0);
}

TEST_F(SoundTest, PlayingFromAnOffsetAndStoppingReportsThePositionInTheTrack)
{
    system->PlayCdTrack(2, 400);
    // 2205 frames are 100 ms, which added to the 400 ms offset gives the 500 that StopCd reports.
    // A second stop has nothing playing and gives 0.
    Pull(Second / 10);
    EXPECT_EQ(system->StopCd(), 500);
    EXPECT_EQ(system->StopCd(), 0);

    // An offset past the end starts at the beginning; the timer counts the rest of the track.
    system->PlayCdTrack(3, 2000);
    EXPECT_EQ(system->Mixer().CdPosition(), 1000);
    // The ignored offset does not shorten the timer: it runs for the full 500 ms of the track.
    timers->Advance(499'999);
    system->UpdateCd();
    EXPECT_EQ(system->Mixer().CdPosition(), 1000);
    system->RequestCdTrack(2);
    timers->Advance(1);
    system->UpdateCd();
    EXPECT_EQ(system->GetCdTrack(), 2);

    // Track 1 is not on the disc: it plays nothing and nothing ends.
    system->PlayCdTrack(1, 0);
    EXPECT_EQ(system->GetCdTrack(), 1);
    EXPECT_FALSE(system->Mixer().CdPlaying());
    timers->Advance(10'000'000);
    system->UpdateCd();
    EXPECT_EQ(system->GetCdTrack(), 1);
    system->PlayCdTrack(0, 0);
    EXPECT_EQ(system->GetCdTrack(), 0);
}

// The music has a volume of its own: the master volume, which the game's sounds follow, leaves it
// alone, so the settings give it a row of its own.
TEST_F(SoundTest, TheMusicFollowsTheCdVolumeAndNotTheMasterVolume)
{
    system->PlayCdTrack(2, 0);
    // A CD volume of 64 gives 500 * 64 / 127 = 251.97, truncated to 251. The rows with master
    // volume 0 keep the music at the level its own volume sets.
    const struct {
        std::int32_t master;
        std::int32_t cd;
        std::int16_t level;
    } cases[] = {{127, 127, 500}, {0, 127, 500}, {0, 64, 251}, {127, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "master " << c.master << ", CD " << c.cd);
        system->SetMasterVolume(c.master);
        system->SetCdVolume(c.cd);
        Pull(1);
        EXPECT_EQ(last[0], c.level);
        EXPECT_EQ(last[1], c.level);
    }
}

TEST_F(SoundTest, WithoutADiscTheMusicCallsDoNothing)
{
    // The new system is built before the assignment destroys the one from the fixture, and timers
    // already points into the new one.
    system = Make(16, false);
    system->PlayCdTrack(2, 0);
    EXPECT_EQ(system->GetCdTrack(), 0);
    system->SetCdVolume(50);
    // The volume set above is not stored when there is no disc.
    EXPECT_EQ(system->GetCdVolume(), 0);
    EXPECT_EQ(system->StopCd(), 0);
}

// ---- start-up ----

TEST(SoundStartUp, TheCdFolderComesFromTheEnvironmentOrTheInstallDirectory)
{
    const char* before = std::getenv("KIV_CD_DIR");
    // Copied because setenv may overwrite or free the string getenv returned. After this the old
    // pointer serves only to tell an unset variable from an empty one, so the end can restore
    // either state.
    const std::string saved = before ? before : "";
    unsetenv("KIV_CD_DIR");
    EXPECT_EQ(CdFolder("/games/kiv"), "/games/kiv/cdaudio");
    setenv("KIV_CD_DIR", "/music", 1);
    EXPECT_EQ(CdFolder("/games/kiv"), "/music");
    if (before)
        setenv("KIV_CD_DIR", saved.c_str(), 1);
    else
        unsetenv("KIV_CD_DIR");
}

TEST(SoundStartUp, NoDeviceAfterTheRetryMeansNoSoundSystem)
{
    const char* before = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = before ? before : "";
    // Names no driver SDL has, so opening a device must fail. The system is made here with default
    // options, without the null output the fixture uses.
    setenv("SDL_AUDIODRIVER", "nosuch", 1);
    FakeSoundHost host;
    // Both ways of opening the output have to end in the same error, thrown from the constructor.
    for (const bool useWaveOut : {true, false})
        EXPECT_EQ(KivErrorText([&] { SoundSystem system(host, useWaveOut, 16); }), "Can't open sound device.");
    if (before)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
}
