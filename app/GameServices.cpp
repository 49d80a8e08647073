/*
 * Builds the concrete services behind the abstract types that the game thread works with. The
 * adapters in the unnamed namespaces hold the real object as a member and forward calls to it, and
 * the caller owns each result through a unique_ptr. Order matters, since textures need a renderer,
 * the pointer a window that knows its application, and speech output a sound service with a mixer.
 * Factories that lack such a part return null, which callers must allow for.
 */
#include "app/GameServices.h"

#include "app/Application.h"
#include "app/CommandHost.h"
#include "app/GameRunner.h"
#include "app/GameSound.h"
#include "app/GameSpeech.h"
#include "app/GameWindow.h"
#include "app/audio/SoundSystem.h"
#include "app/speech/TtsEngine.h"
#include "core/AppContext.h"
#include "hud/HudElement.h"
#include "hud/HudManager.h"
#include "hud/MousePointer.h"
#include "render/TextureManager.h"
#include "render/direct3d/D3dRenderer.h"
#include "render/opengl/GlRenderer.h"
#include "world/SaveSlots.h"

#include <utility>

namespace {

// The HUD manager behind the game thread's HUD service.
class GameHud final : public HudService {
public:
    // The host is kept as well as passed on, because MainScreenTakesInput hands it to TakeFocus.
    // It is held by reference and so must outlive this object.
    GameHud(HudHost& host, const std::string& loadingHud, const std::string& statsHud)
        : host_(host), manager_(host, loadingHud, statsHud)
    {
    }

    void OnKey(std::uint8_t code) override { manager_.OnKey(code); }
    void RefreshAll() override { manager_.RefreshAll(); }
    void DrawLoading(Renderer& renderer) override { manager_.DrawLoading(renderer); }
    void Draw(Renderer& renderer) override { manager_.Draw(renderer); }
    void OpenMainScreen(const std::string& name) override { manager_.OpenMainScreen(name); }
    void OpenOverlay(const std::string& name) override { manager_.OpenOverlay(name); }
    void OpenTopOverlay(const std::string& name) override { manager_.OpenTopOverlay(name); }
    bool MainScreenTakesInput() override
    {
        HudElement* main = manager_.MainScreen();
        // No main screen counts as one without input. GameRunner then holds no loading screen, and
        // the level does not wait for the player there.
        return main && main->TakeFocus(&host_);
    }
    void AddMessage(const std::string& text, const Color4& colour, std::int32_t timeMs) override
    {
        manager_.AddMessage(text, colour, timeMs);
    }
    void PlayBackSound() override { manager_.PlayBackSound(); }
    std::uint64_t Changes() override { return manager_.Changes(); }
    bool FrameMoves() override { return manager_.FrameMoves(); }
    // Lends a pointer to a member: it is valid as long as this service lives, and the caller must
    // not delete it.
    HudManager* Manager() override { return &manager_; }

private:
    HudHost& host_;
    HudManager manager_;
};

// The mouse pointer of the window.
class GamePointer final : public PointerService {
public:
    GamePointer(PointerWindow& window, HudHost& host) : pointer_(window, host) { }

    void OnMove(float x, float y) override { pointer_.OnMove(x, y); }
    void OnMotion(float dx, float dy) override { pointer_.OnMotion(dx, dy); }
    void OnButton(std::int32_t code, bool pressed) override { pointer_.OnButton(code, pressed); }
    void LoadCursorHud(const std::string& name) override { pointer_.LoadCursorHud(name); }
    void SetMode(std::int32_t mode) override { pointer_.SetMode(mode); }
    std::int32_t NextMode() override { return pointer_.NextMode(); }
    void Draw(Renderer& renderer) override { pointer_.Draw(renderer); }

private:
    MousePointer pointer_;
};

// The text-to-speech engine behind the game thread's service.
class GameTts final : public TtsService {
public:
    explicit GameTts(AudioMixer& mixer) : engine_(mixer) { }

    void Speak(const std::string& text) override { engine_.Speak(text); }
    void Pump() override { engine_.Pump(); }

private:
    TtsEngine engine_;
};

} // namespace

std::unique_ptr<Renderer> GameServices::MakeRenderer(SdlWindow& window, AppContext& app)
{
    if (app.Prefs().graphics.direct3D) {
        // The Direct3D renderer switches off the preferences its device cannot serve.
        auto* commands = dynamic_cast<CommandHost*>(&app);
        // The context reaches the renderer as a CommandHost only if the object behind it is one
        // too; otherwise the cast gives null and the renderer is built without preferences to
        // change.
        return std::make_unique<D3dRenderer>(window, app, commands ? &commands->PlayPrefs() : nullptr);
    }
    return std::make_unique<GlRenderer>(window, app);
}

std::unique_ptr<TextureManager> GameServices::MakeTextures(Renderer& renderer)
{
    // The manager is built on an existing renderer, so MakeRenderer has to come first.
    return std::make_unique<TextureManager>(renderer);
}

std::unique_ptr<SoundService> GameServices::MakeSound(AppContext& app, bool useWaveOut, std::int32_t maxSounds)
{
    SoundSystemOptions options;
    // The CD folder is derived from the install directory; the other options keep their defaults.
    options.cdFolder = CdFolder(app.InstallDir());
    return std::make_unique<GameSound>(app, useWaveOut, maxSounds, std::move(options));
}

std::unique_ptr<HudService> GameServices::MakeHud(HudHost& host, const std::string& loadingHud,
                                                  const std::string& statsHud)
{
    return std::make_unique<GameHud>(host, loadingHud, statsHud);
}

std::unique_ptr<PointerService> GameServices::MakePointer(GameWindow& window)
{
    Application* app = window.GetApplication();
    // The application serves as the pointer's HUD host, so a window without one gets no pointer.
    // GameRunner::SetPointerMode tests for that null before it sets a mode.
    if (!app)
        return nullptr;
    return std::make_unique<GamePointer>(window, *app);
}

std::unique_ptr<SpeechService> GameServices::MakeSpeech(AppContext& app)
{
    // GameSpeech needs the Application itself, not just the context. For any other kind of context
    // the cast gives null, and so does this factory.
    auto* application = dynamic_cast<Application*>(&app);
    if (!application)
        return nullptr;
    return std::make_unique<GameSpeech>(*application);
}

std::unique_ptr<TtsService> GameServices::MakeTts(SoundService& sound)
{
    AudioMixer* mixer = sound.Mixer();
    // Speech plays through the sound service's mixer, so without a mixer there is no engine.
    // GameRunner::Run tests for a missing service before it pumps.
    if (!mixer)
        return nullptr;
    return std::make_unique<GameTts>(*mixer);
}

namespace {

class GameSaveSlots final : public SaveSlotsService {
public:
    explicit GameSaveSlots(WorldContext& world) : slots_(world) { }
    // The slots belong to this object; the pointer is lent and ends with it.
    SaveSlots* Slots() override { return &slots_; }

private:
    SaveSlots slots_;
};

} // namespace

std::unique_ptr<SaveSlotsService> GameServices::MakeSaveSlots(AppContext& app)
{
    // The slots work on a WorldContext, which an AppContext alone does not offer but an
    // Application does, hence the cast and the null for other contexts.
    auto* application = dynamic_cast<Application*>(&app);
    if (!application)
        return nullptr;
    return std::make_unique<GameSaveSlots>(*application);
}

void GameServices::PauseRunner(GameRunner& runner)
{
    // For the main thread, like the method it calls, which may wait up to PauseTokenWaitMs (5
    // seconds) for the render token.
    runner.Pause();
}

void GameServices::ResumeRunner(GameRunner& runner)
{
    runner.Resume();
}

SteeredMover* GameServices::ControlledMover()
{
    // No steered mover is provided here, so callers get null every time and must cope with it.
    return nullptr;
}
