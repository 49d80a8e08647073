/*
 * Links the speech recogniser to the application that hosts it. The recogniser's questions and
 * results go to the application, its messages for the AI to a sink fetched once at construction,
 * and its notifications to the window's command queue.
 */
#include "app/GameSpeech.h"

#include "app/Application.h"
#include "app/GameWindow.h"
#include "platform/EventPump.h"

namespace {

void PostToWindow(void*, std::int32_t command, std::int64_t messageId)
{
    PostCommand(command, messageId);
}

} // namespace

// AiMessages() must not be null here, and its sink must outlive this object, which keeps a
// reference to it.
GameSpeech::GameSpeech(Application& application, std::unique_ptr<SmapiLibrary> library)
    : application_(application), aiMessages_(*application.AiMessages())
{
    recognizer_ =
        std::make_unique<SpeechRecognizer>(*this, library ? std::move(library) : std::make_unique<SmapiLibrary>());
}

GameSpeech::~GameSpeech() = default;

const std::string& GameSpeech::RegistryFile() const
{
    return application_.RegistryFile();
}

SmWindowEntry GameSpeech::WindowEntry()
{
    return SmWindowEntry{&PostToWindow, nullptr};
}

std::int32_t GameSpeech::GameTime() const
{
    return application_.GameTime();
}

void GameSpeech::ShowMessage(const std::string& line)
{
    application_.ShowMessage(line, ElementMessageColour, -1);
}

std::int32_t GameSpeech::PlayerId() const
{
    return application_.Registry().PlayerId();
}

void GameSpeech::SendToAi(AiMessagePtr message)
{
    aiMessages_.Send(std::move(message));
}

SpeechSound* GameSpeech::Sound()
{
    // The sound methods below use the application's sound service without checking it, so callers
    // get to them through this pointer, which is null when there is no service.
    return application_.Sound() ? this : nullptr;
}

void GameSpeech::Suspend()
{
    application_.Sound()->Suspend();
}

void GameSpeech::Resume()
{
    application_.Sound()->Resume();
}

std::int32_t GameSpeech::GetCdVolume() const
{
    return application_.Sound()->GetCdVolume();
}

void GameSpeech::SetCdVolume(std::int32_t volume)
{
    application_.Sound()->SetCdVolume(volume);
}

bool GameSpeech::CdTrackCurrent() const
{
    return application_.Sound()->CdTrackCurrent();
}
