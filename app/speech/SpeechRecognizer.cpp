/*
 * Talks to the speech engine through the SMAPI library and turns what it hears into voice messages
 * for the AI. Calls go out directly, but connecting and gaining focus finish later, when the
 * engine's messages reach OnMessage. A press of push-to-talk quiets the sound and asks for focus;
 * the microphone opens on the grant, or at once if focus is already held. The listening flag ties
 * the two halves together: the press sets it, the grant handler reads it and the release clears
 * it. Recognised words become records and a status line, then the next result is requested.
 */
#include "app/speech/SpeechRecognizer.h"

#include "core/Path.h"
#include "core/PathResolver.h"
#include "core/TextFormat.h"
#include "platform/DebugOutput.h"
#include "platform/RegistryKey.h"

#include <vector>

namespace {

// Changes the bytes A to Z alone, whatever the locale; digits, punctuation and bytes above 127
// pass through as they are.
std::string LowerAscii(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

} // namespace

SpeechRecognizer::SpeechRecognizer(SpeechHost& host, std::unique_ptr<SmapiLibrary> library)
    : host_(host), library_(std::move(library))
{
    // The result is not kept: whether the engine is usable shows later in connected_, which the
    // connect reply sets.
    Connect();
}

SpeechRecognizer::~SpeechRecognizer()
{
    if (const std::int32_t rc = Disconnect(); rc != 0)
        ReportError("Unable to close connection to engine", rc);
}

void SpeechRecognizer::ShowStatus(const std::string& line)
{
    host_.ShowMessage(line);
}

void SpeechRecognizer::EngineNotice(const std::string& line)
{
    // The engine's own bookkeeping: a player has no use for it on the message lines.
    DebugOutput(line + "\n");
}

void SpeechRecognizer::ReportError(const std::string& text, std::int32_t rc)
{
    ShowStatus(text + ": rc=" + std::to_string(rc) + ": " + library_->SmReturnRcDescription(rc));
}

std::int32_t SpeechRecognizer::Connect()
{
    // Without the engine's registry key nothing is loaded and no message appears; the code
    // returned is the sole sign.
    if (!RegistryKey(host_.RegistryFile(), SmapiLibrary::VersionKey).IsOpen())
        return SmapiLibrary::NotInstalled;
    library_->Load(host_.RegistryFile());
    std::int32_t rc = library_->SmApiVersionCheck("4.0");
    if (rc != 0) {
        ReportError("Version error loading ViaVoice.", rc);
        return rc;
    }
    rc = library_->SmOpen(0, static_cast<const char* const*>(nullptr));
    if (rc != 0) {
        ReportError("Error opening ViaVoice.", rc);
        return rc;
    }
    window_ = host_.WindowEntry();
    const SmArg attributes[] = {
        {"applicationName", reinterpret_cast<std::intptr_t>("Orvandel")},
        {"recognize", 1},
        {"navigator", 0},
        {"windowHandle", reinterpret_cast<std::intptr_t>(&window_)},
        {"connectionId", ConnectionId},
    };
    // The 5 is the number of entries in attributes and must change with them. A 0 here does not
    // yet set connected_; SM_MSG_CONNECT_REPLY does that in OnMessage.
    return library_->SmConnect(5, attributes, static_cast<SmHandle*>(nullptr));
}

std::int32_t SpeechRecognizer::Disconnect()
{
    SmHandle reply = nullptr;
    const std::int32_t rc = library_->SmDisconnect(0, static_cast<const SmArg*>(nullptr), &reply);
    // SmClose goes through the loaded library, so it has to come before Unload. After a failed
    // disconnect connected_ keeps its value.
    if (rc == 0) {
        connected_ = 0;
        library_->SmClose();
    }
    library_->Unload();
    return rc;
}

// Looks for vocabulary_ among the engine's names, so that field must be set first. The match is
// exact, case included. A return of 0 means the query worked, not that the name was found; on an
// error defined is false.
std::int32_t SpeechRecognizer::IsVocabularyDefined(bool& defined)
{
    defined = false;
    SmHandle reply = nullptr;
    std::int32_t rc = library_->SmQueryVocabs(&reply);
    if (rc != 0) {
        ReportError("Error on SmQueryVocabs", rc);
        return rc;
    }
    std::uint32_t count = 0;
    const char* const* names = nullptr;
    rc = library_->SmGetVocabList(reply, &count, &names);
    if (rc != 0) {
        ReportError("Error on SmGetVocabList", rc);
        return rc;
    }
    for (std::uint32_t i = 0; names && i < count; ++i) {
        if (names[i] && vocabulary_ == names[i])
            defined = true;
    }
    return 0;
}

std::int32_t SpeechRecognizer::LoadGrammar(const std::string& path)
{
    // Set before the query because IsVocabularyDefined compares against it. Each failure below
    // clears both names again, so a later UnloadGrammar has nothing to disable.
    vocabulary_ = LowerAscii(Path::GetBaseName(path));
    grammarPath_ = path;
    const auto failed = [this](std::int32_t rc) {
        vocabulary_.clear();
        grammarPath_.clear();
        return rc;
    };
    bool defined = false;
    if (const std::int32_t rc = IsVocabularyDefined(defined); rc != 0)
        return failed(rc);
    SmHandle reply = nullptr;
    // A name the engine already knows is enabled as it stands, and the grammar file is not passed
    // on again.
    if (!defined) {
        const std::string osPath = ResolveForRead(grammarPath_);
        if (const std::int32_t rc = library_->SmDefineGrammar(vocabulary_.c_str(), osPath.c_str(), 0, &reply);
            rc != 0) {
            ReportError("Error on SmDefineGrammar", rc);
            return failed(rc);
        }
    }
    if (const std::int32_t rc = library_->SmEnableVocab(vocabulary_.c_str(), &reply); rc != 0) {
        ReportError("Error on SmEnableVocab", rc);
        return failed(rc);
    }
    ShowStatus("Speech grammar " + vocabulary_ + " loaded.");
    return 0;
}

// With no grammar loaded this succeeds without calling the engine. If disabling fails the names
// stay, so the call can be repeated.
std::int32_t SpeechRecognizer::UnloadGrammar()
{
    if (vocabulary_.empty())
        return 0;
    SmHandle reply = nullptr;
    const std::int32_t rc = library_->SmDisableVocab(vocabulary_.c_str(), &reply);
    if (rc != 0) {
        ReportError("Error on SmDisableVocab", rc);
        return rc;
    }
    vocabulary_.clear();
    grammarPath_.clear();
    return 0;
}

void SpeechRecognizer::RequestFocus()
{
    if (!connected_)
        return;
    SmHandle reply = nullptr;
    const std::int32_t rc = library_->SmRequestFocus(&reply);
    // Focus already held is the wanted outcome, so it is not reported as an error.
    if (rc != 0 && rc != SM_RC_FOCUS_ALREADY_HELD)
        ReportError("Error on SmRequestFocus", rc);
}

void SpeechRecognizer::StartListening()
{
    if (SpeechSound* sound = host_.Sound()) {
        if (sound->CdTrackCurrent()) {
            // Saved before lowering, for StopListening to restore. The division is whole: 100
            // becomes 20, and 4 becomes 0.
            savedCdVolume_ = sound->GetCdVolume();
            sound->SetCdVolume(savedCdVolume_ / 5);
            lowered_ = true;
        }
        sound->Suspend();
    }
    SmHandle reply = nullptr;
    const std::int32_t rc = library_->SmRequestFocus(&reply);
    // On 0 the microphone is still off: the flag makes the SM_MSG_FOCUS_GRANTED handler call
    // MicOn. With focus already held MicOn runs here instead, and the flag is set only if it
    // returns 0.
    if (rc == 0) {
        listening_ = true;
    } else if (rc == SM_RC_FOCUS_ALREADY_HELD) {
        if (MicOn() == 0)
            listening_ = true;
    } else {
        ReportError("Error on SmRequestFocus", rc);
    }
}

// Returns the result of SmRecognizeNextWord. An SmMicOn error is shown but does not end the
// method, and a microphone already on counts as success.
std::int32_t SpeechRecognizer::MicOn()
{
    SmHandle reply = nullptr;
    const std::int32_t micRc = library_->SmMicOn(&reply);
    if (micRc != 0 && micRc != SM_RC_MIC_ALREADY_ON)
        ReportError("Error in SmMicOn", micRc);
    const std::int32_t rc = library_->SmRecognizeNextWord(&reply);
    if (rc != 0)
        ReportError("Error on SmRecognizeNextWord", rc);
    else
        ShowStatus("Microphone on");
    return rc;
}

void SpeechRecognizer::StopListening()
{
    SmHandle reply = nullptr;
    const std::int32_t rc = library_->SmMicOff(&reply);
    // A microphone already off counts as switched off. After another error listening_ stays set,
    // yet the sound below is still given back.
    if (rc != 0 && rc != SM_RC_MIC_ALREADY_OFF)
        ReportError("Error on SmMicOff", rc);
    else
        listening_ = false;
    if (SpeechSound* sound = host_.Sound()) {
        sound->Resume();
        // Only what the press lowered: a track started meanwhile keeps its volume.
        if (lowered_) {
            sound->SetCdVolume(savedCdVolume_);
            lowered_ = false;
        }
    }
}

void SpeechRecognizer::OnMessage(std::int64_t messageId)
{
    SmHandle message = nullptr;
    library_->SmReceiveMsg(messageId, &message);
    std::int32_t type = 0;
    std::int32_t rc = 0;
    library_->SmGetMsgType(message, &type);
    library_->SmGetRc(message, &rc);
    switch (type) {
    case 105:
        EngineNotice("Got SM_RECOGNIZED_TEXT");
        break;
    case 106:
        if (rc == 0)
            OnRecognized(message, "Word");
        else
            ReportError("Error on SM_RECOGNIZED_PHRASE", rc);
        break;
    // Listed so that this type is passed over in silence; the default branch would show it as
    // unexpected.
    case 107:
        break;
    case SM_MSG_REPORT_ENGINE_ERROR:
        ReportEngineError(message, rc);
        break;
    case 114:
        EngineNotice("Got SM_FOCUS_LOST");
        break;
    case SM_MSG_FOCUS_GRANTED:
        EngineNotice("Got SM_FOCUS_GRANTED");
        // RequestFocus can also lead to a grant while nobody is talking, and the release may come
        // before the grant; the test keeps the microphone off in both cases.
        if (listening_)
            MicOn();
        break;
    case 122:
        EngineNotice("Got SM_REQUEST_MIC_ON");
        // A second StartListening during a press would save the lowered CD volume as the one to
        // restore, 20 instead of 100.
        if (!listening_)
            StartListening();
        break;
    case 123:
        EngineNotice("Got SM_REQUEST_MIC_OFF");
        if (listening_)
            StopListening();
        break;
    case SM_MSG_CONNECT_REPLY:
        if (rc == 0) {
            ShowStatus("Connected to engine.");
            connected_ = 1;
        } else {
            ReportError("Error on SM_CONNECT_REPLY", rc);
        }
        break;
    case SM_MSG_RECOGNIZED_PHRASE:
        if (rc == 0)
            OnRecognized(message, "Phrase");
        else
            ReportError("Error on SM_RECOGNIZED_PHRASE", rc);
        break;
    default:
        ReportError("*** Received unexpected SM message ***", type);
        break;
    }
}

void SpeechRecognizer::ReportEngineError(SmHandle message, std::int32_t rc)
{
    std::int32_t severity = 0;
    if (library_->SmGetSeverity(message, &severity) != 0) {
        ReportError("*** SM_REPORT_ENGINE_ERROR SmGetSeverityFailed", rc);
        return;
    }
    static const char* const texts[] = {"*** SM_ENGINE_INFO ***", "*** SM_ENGINE_WARNING ***",
                                        "*** SM_ENGINE_ERROR ***", "*** SM_ENGINE_TERMINAL_ERROR ***"};
    // Severity is the index into texts, so it is checked first: 2 gives "*** SM_ENGINE_ERROR ***",
    // 4 the unknown text. The rc shown is the one the message carried.
    ReportError(severity >= 0 && severity <= 3 ? texts[severity] : "*** UNKNOWN SEVERITY ***", rc);
}

std::int32_t SpeechRecognizer::OnRecognized(SmHandle message, const char* label)
{
    std::uint32_t count = 0;
    const char* const* words = nullptr;
    if (const std::int32_t rc = library_->SmGetFirmWords(message, &count, &words); rc != 0) {
        ReportError("Error on SmGetFirmWords", rc);
        return rc;
    }
    if (!words)
        count = 0;
    std::uint32_t state = 0;
    // An unreadable state counts as not doubtful.
    if (library_->SmGetPhraseState(message, &state) != 0)
        state = 0;
    // Tests one bit and ignores the others: state 3 is doubtful, state 1 is not.
    const bool doubtful = (state & DoubtfulState) != 0;
    std::string text = doubtful ? "??" : "";

    std::uint32_t annotationCount = 0;
    const SmAnnotation* annotations = nullptr;
    const bool annotated = library_->SmGetAnnotations(message, &annotationCount, &annotations) == 0 && annotations;
    std::vector<VoiceWord> records(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        VoiceWord& record = records[i];
        record.word = words[i] ? words[i] : "";
        // Kind 2 marks a word without a usable annotation; below, an integer changes it to 1 and a
        // text to 0. Annotations pair with words by index, and their list may be shorter.
        record.kind = 2;
        text += " " + record.word;
        // A word the engine gave no annotation for keeps none.
        if (!annotated || i >= annotationCount)
            continue;
        const SmAnnotation& annotation = annotations[i];
        if (annotation.type == SM_ANNOTATION_INTEGER) {
            record.value = annotation.value;
            record.kind = 1;
            text += FormatText(":%d ", annotation.value);
        } else if (annotation.type == SM_ANNOTATION_TEXT) {
            record.annotation = annotation.text ? annotation.text : "";
            record.kind = 0;
            text += ":" + record.annotation + " ";
        }
    }
    ShowStatus(std::string(label) + ": <" + text + ">");
    // The records are moved out here, so nothing after this line may read them.
    host_.SendToAi(MakeAiMessage<VoiceMessage>(host_.GameTime(), std::move(records), doubtful, host_.PlayerId()));

    SmHandle reply = nullptr;
    // Asks for the following result, as MicOn did for the first, so listening goes on through one
    // press.
    const std::int32_t rc = library_->SmRecognizeNextWord(&reply);
    if (rc != 0)
        ReportError("Error on SmRecognizeNextWord", rc);
    return rc;
}
