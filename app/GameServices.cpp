#include "app/GameServices.h"

#include "render/TextureManager.h"
#include "render/opengl/GlRenderer.h"

std::unique_ptr<Renderer> GameServices::MakeRenderer(SdlWindow& window, AppContext& app)
{
    return std::make_unique<GlRenderer>(window, app);
}

std::unique_ptr<TextureManager> GameServices::MakeTextures(Renderer& renderer)
{
    return std::make_unique<TextureManager>(renderer);
}

std::unique_ptr<SoundService> GameServices::MakeSound(AppContext&, bool, std::int32_t)
{
    return nullptr;
}

std::unique_ptr<HudService> GameServices::MakeHud(AppContext&, const std::string&, const std::string&)
{
    return nullptr;
}

std::unique_ptr<PointerService> GameServices::MakePointer(GameWindow&)
{
    return nullptr;
}

void GameServices::MakeView(AppContext&)
{
}

std::unique_ptr<SpeechService> GameServices::MakeSpeech(AppContext&)
{
    return nullptr;
}

std::unique_ptr<TtsService> GameServices::MakeTts(SoundService&)
{
    return nullptr;
}

std::unique_ptr<SaveSlotsService> GameServices::MakeSaveSlots(AppContext&)
{
    return nullptr;
}

void GameServices::PauseRunner(GameRunner&)
{
}

void GameServices::ResumeRunner(GameRunner&)
{
}

SteeredMover* GameServices::ControlledMover()
{
    return nullptr;
}
