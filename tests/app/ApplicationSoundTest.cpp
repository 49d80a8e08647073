// The application's sounds against a real sound system on the null output: the world's and the
// HUD's sounds are the system's shared ones, asked for on the game thread and on a loading thread
// while the game thread plays and purges; the settings screens' volumes and voice limit reach it;
// the start of play stops the voices and frees what nobody holds; the window's focus coming back
// starts the player's room's hum again. Without a sound system every operation answers nothing.
#include "tests/app/GameThreadFixture.h"
#include "tests/support/WavBytes.h"

#include "app/Application.h"
#include "app/GameRunner.h"
#include "app/GameSound.h"
#include "app/audio/Sound.h"
#include "app/audio/SoundSystem.h"
#include "core/Event.h"
#include "core/EventQueue.h"
#include "world/WorldContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class ApplicationSoundTest : public GameThreadTest {
protected:
    // The application with sound on (or off), its sound system pulled by nobody, the CD folder
    // "disc" of the working directory.
    void MakeWithSound(bool enable = true, const std::string& preferences = "")
    {
        cwd_.Dir().Write("wav/Beep.wav", Tone16(22050, 440.0, 2205));
        cwd_.Dir().Write("wav/Held.wav", Tone16(22050, 660.0, 2205));
        cwd_.Dir().Write("disc/track02.wav", Tone16(22050, 440.0, 22050));
        Make((enable ? "[Sounds]\nEnable=1\n" : "") + preferences);
        const std::string disc = (cwd_.Dir().Path() / "disc").string();
        services_->makeSound = [disc](AppContext& app, bool useWaveOut, std::int32_t maxSounds) {
            SoundSystemOptions options;
            options.nullOutput = true;
            options.cdFolder = disc;
            return std::make_unique<GameSound>(app, useWaveOut, maxSounds, std::move(options));
        };
    }
    // The scenario on a thread of its own once the first frame is shown; then the window closes.
    void Play(const std::function<void()>& scenario)
    {
        std::thread controller([&] {
            if (log_.WaitFor("frame"))
                scenario();
            PostCommand(GameWindow::CloseCommand, 0);
        });
        app_->Run();
        controller.join();
        EXPECT_EQ(app_->ExitStatus(), 0);
        EXPECT_EQ(Boxes(), "");
    }
    // On the game thread, waited for.
    void OnGame(const std::function<void()>& action)
    {
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        app_->PostToGameThread([action, done] {
            action();
            done->set_value();
        });
        EXPECT_EQ(finished.wait_for(std::chrono::minutes(1)), std::future_status::ready);
    }
    SoundSystem& System() { return dynamic_cast<GameSound&>(*app_->Sound()).System(); }
    HudHost& Hud() { return *app_; }
    WorldContext& World() { return *app_; }
};

TEST_F(ApplicationSoundTest, TheWorldAndTheHudShareTheSoundSystemsSounds)
{
    MakeWithSound();
    Play([&] {
        OnGame([&] {
            ::Sound* menu = Hud().GetSound("wav\\Beep.wav", 2);
            ASSERT_NE(menu, nullptr);
            // The world's ask takes one slot, but the sound keeps the slots of its first load.
            EXPECT_EQ(World().GetSound("wav\\Beep.wav"), menu);
            EXPECT_EQ(menu->RefCount(), 2);
            EXPECT_EQ(menu->SlotCount(), 2);
            EXPECT_EQ(Hud().GetSound("wav\\None.wav", 1), nullptr);
            EXPECT_EQ(World().GetSound("wav\\None.wav"), nullptr);
            EXPECT_EQ(World().GetSound(""), nullptr);

            Hud().PlaySound(*menu, SoundFlag::Loop);
            EXPECT_EQ(System().ActiveVoices(), 1);
            Hud().ReleaseSound(*menu);
            World().ReleaseSound(menu);
            EXPECT_EQ(menu->RefCount(), 0);
        });
    });
}

TEST_F(ApplicationSoundTest, TheSettingsReachTheSoundSystem)
{
    MakeWithSound();
    Play([&] {
        OnGame([&] {
            const struct {
                std::int32_t set;
                std::int32_t master;
                std::int32_t cd;
                std::int32_t limit;
            } cases[] = {
                {40, 40, 40, 16}, {0, 0, 0, 0}, {127, 127, 127, 16}, {200, 127, 127, 16}, {-5, 0, 0, -5},
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.set);
                Hud().SetMasterVolume(c.set);
                Hud().SetCdVolume(c.set);
                Hud().SetVoiceLimit(c.set);
                EXPECT_EQ(System().GetMasterVolume(), c.master);
                EXPECT_EQ(System().GetCdVolume(), c.cd);
                EXPECT_EQ(System().GetVoiceLimit(), c.limit);
            }
        });
    });
}

// A restart starts play again: every voice stops, and a sound nobody holds goes (asked for again,
// it is read again, and its file is gone), while a held one stays.
TEST_F(ApplicationSoundTest, TheStartOfPlayStopsTheVoicesAndFreesWhatNobodyHolds)
{
    MakeWithSound();
    Play([&] {
        OnGame([&] {
            // Its one count goes to the voice.
            ::Sound* loose = World().GetSound("wav\\Beep.wav");
            ::Sound* held = World().GetSound("wav\\Held.wav");
            ASSERT_NE(loose, nullptr);
            ASSERT_NE(held, nullptr);
            World().PlaySound(loose, SoundFlag::Loop | SoundFlag::AutoRelease);
            World().PlaySound(held, SoundFlag::Loop);
            EXPECT_EQ(System().ActiveVoices(), 2);
            fs::remove(cwd_.Dir().Path() / "wav" / "Beep.wav");
            fs::remove(cwd_.Dir().Path() / "wav" / "Held.wav");
            app_->GetGameRunner()->RestartLevel();
            EXPECT_EQ(System().ActiveVoices(), 0);
            EXPECT_EQ(World().GetSound("wav\\Beep.wav"), nullptr);
            EXPECT_EQ(World().GetSound("wav\\Held.wav"), held);
            EXPECT_EQ(held->RefCount(), 2);
        });
    });
}

// The loading thread reads room and object sounds while the game thread plays, stops and purges
// them.
TEST_F(ApplicationSoundTest, ALoadingThreadAsksForSoundsWhileTheGameThreadPlaysAndPurges)
{
    MakeWithSound();
    Play([&] {
        std::atomic<bool> loading{true};
        std::atomic<int> found{0};
        std::thread loader([&] {
            for (int i = 0; i < 200; ++i) {
                if (::Sound* sound = World().GetSound("wav\\Beep.wav")) {
                    found.fetch_add(1);
                    World().ReleaseSound(sound);
                }
            }
            loading = false;
        });
        while (loading) {
            OnGame([&] {
                if (::Sound* sound = World().GetSound("wav\\Beep.wav")) {
                    World().PlaySound(sound, SoundFlag::AutoRelease | SoundFlag::AlwaysSteal);
                    System().StopAll();
                    System().PurgeUnused();
                }
            });
        }
        loader.join();
        EXPECT_EQ(found.load(), 200);
    });
}

// An action run among the game thread's real-time events, which run while the window's loss of
// focus holds back everything else.
class ActionEvent final : public Event {
public:
    explicit ActionEvent(std::function<void()> action) : action_(std::move(action)) { }
    void Execute() override { action_(); }

private:
    std::function<void()> action_;
};

// The window's loss of focus stops every voice, the hum of the player's room too; its return
// starts that hum again wherever the world's sounds play, but not after the level has ended.
TEST_F(ApplicationSoundTest, TheFocusBackStartsThePlayersRoomHumAgain)
{
    cwd_.Dir().Write("Demo.lev",
                     OneRoomLevel() +
                         "AmbientSound=wav\\Held.wav\nAmbientX=1\nAmbientY=2\nAmbientZ=3\n"
                         "AmbientRange=1000\n");
    MakeWithSound(true, "[Misc]\nBriefingHUD=\n");
    // The voices once the real-time events posted so far have run: 0 none, 1 the hum alone, -1
    // anything else.
    const auto voices = [&] {
        auto heard = std::make_shared<std::promise<int>>();
        std::future<int> result = heard->get_future();
        app_->RealTimeQueue().Post(app_->SystemTime() + 2, std::make_unique<ActionEvent>([this, heard] {
                                       const SoundVoice first = System().Voice(0);
                                       const int active = System().ActiveVoices();
                                       const bool hum = active == 1 && first.kind == SoundVoice::Fixed &&
                                           first.position == Vertex3(1, 2, 3);
                                       heard->set_value(active == 0 ? 0 : hum ? 1 : -1);
                                   }));
        if (result.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
            ADD_FAILURE() << "the real-time events did not run";
            return -2;
        }
        return result.get();
    };
    const struct {
        std::int32_t state;
        bool hum;
    } cases[] = {{GameRunner::Playing, true},
                 {GameRunner::MenuScreen, true},
                 {GameRunner::Briefing, true},
                 {GameRunner::AfterBriefing, false}};
    Play([&] {
        ASSERT_EQ(voices(), 1) << "the player's arrival";
        for (const auto& c : cases) {
            SCOPED_TRACE(c.state);
            OnGame([&] { app_->GetGameRunner()->SetState(c.state); });
            app_->PauseGame();
            EXPECT_EQ(voices(), 0);
            app_->ResumeGame();
            EXPECT_EQ(voices(), c.hum ? 1 : 0);
        }
        OnGame([&] { app_->GetGameRunner()->SetState(GameRunner::Playing); });
    });
}

TEST_F(ApplicationSoundTest, WithoutASoundSystemNothingSounds)
{
    MakeWithSound(false);
    Play([&] {
        OnGame([&] {
            EXPECT_EQ(app_->Sound(), nullptr);
            EXPECT_EQ(Hud().GetSound("wav\\Beep.wav", 1), nullptr);
            EXPECT_EQ(World().GetSound("wav\\Beep.wav"), nullptr);
            Hud().SetMasterVolume(10);
            Hud().SetCdVolume(10);
            Hud().SetVoiceLimit(1);
            World().PlayCdTrack(2);
        });
    });
}

} // namespace
