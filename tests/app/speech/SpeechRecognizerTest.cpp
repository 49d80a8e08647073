// The recogniser against a scripted engine table: the lines it shows for each message and code,
// the voice messages it makes of a phrase, grammar loading and push-to-talk with the CD volume;
// and against no engine at all.
#include "app/speech/SpeechRecognizer.h"

#include "tests/support/RecordingDebugOutput.h"
#include "tests/support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the scripted engine answers, and the calls it saw.
struct Script {
    // The codes start at 0, which the recogniser takes as success, so a test sets just the fields
    // whose failure or value it wants to see.
    std::int32_t type = 0;
    std::int32_t rc = 0;
    std::int32_t severity = 0;
    std::int32_t severityRc = 0;
    std::uint32_t state = 0;
    std::int32_t firmRc = 0;
    // SmGetFirmWords hands out this vector's own storage, so the words must stay unchanged while
    // OnMessage runs. The pointers are to string literals and own nothing.
    std::vector<const char*> words;
    std::int32_t annotationsRc = 0;
    std::vector<SmAnnotation> annotations;
    std::int32_t focusRc = 0;
    std::int32_t micOnRc = 0;
    std::int32_t micOffRc = 0;
    std::int32_t nextWordRc = 0;
    std::int32_t queryRc = 0;
    std::vector<const char*> vocabularies;
    std::int32_t defineRc = 0;
    std::int32_t enableRc = 0;
    std::int32_t disconnectRc = 0;
    // Holds the engine calls in the order they came, but just from the entries that push here.
    // SmQueryVocabs and the message getters leave no trace, so an expected list without them does
    // not mean they were not called.
    std::vector<std::string> calls;
    std::string definedPath;
};
// The lambdas of the table capture nothing, so they reach the running test's script through this
// pointer. It must be set before one of the entries that read it is called.
Script* script = nullptr;

// Builds a full engine table whose answers come from the current script at the moment of each
// call, so a test may change the script after the recogniser has been made.
SmapiEntries ScriptedEntries()
{
    SmapiEntries e;
    e.SmApiVersionCheck = [](const char*) { return 0; };
    e.SmOpen = [](std::int32_t, const char* const*) { return 0; };
    e.SmConnect = [](std::int32_t, const SmArg*, SmHandle*) { return 0; };
    // Records the call before answering, so a disconnect that fails still shows in the list.
    e.SmDisconnect = [](std::int32_t, const SmArg*, SmHandle*) {
        script->calls.push_back("SmDisconnect");
        return script->disconnectRc;
    };
    e.SmClose = [] {
        script->calls.push_back("SmClose");
        return 0;
    };
    // Delivers a null message. The getters below ignore the handle they are passed and read the
    // script, so the script alone decides what message the recogniser sees.
    e.SmReceiveMsg = [](std::int64_t, SmHandle* message) {
        *message = nullptr;
        return 0;
    };
    e.SmGetMsgType = [](SmHandle, std::int32_t* type) {
        *type = script->type;
        return 0;
    };
    e.SmGetRc = [](SmHandle, std::int32_t* rc) {
        *rc = script->rc;
        return 0;
    };
    // Writes the severity even when the call is scripted to fail. A recogniser that skipped the
    // return code would then take the 0 left here for a plain notice.
    e.SmGetSeverity = [](SmHandle, std::int32_t* severity) {
        *severity = script->severity;
        return script->severityRc;
    };
    // Count and words are filled in whatever firmRc says, so it is the return code that must stop
    // the recogniser from using them.
    e.SmGetFirmWords = [](SmHandle, std::uint32_t* count, const char* const** words) {
        *count = static_cast<std::uint32_t>(script->words.size());
        *words = script->words.data();
        return script->firmRc;
    };
    e.SmGetPhraseState = [](SmHandle, std::uint32_t* state) {
        *state = script->state;
        return 0;
    };
    // Like the words, the records are handed out even with a failing code. With annotationsRc 3
    // and one integer record, the phrase test expects the record to be ignored.
    e.SmGetAnnotations = [](SmHandle, std::uint32_t* count, const SmAnnotation** annotations) {
        *count = static_cast<std::uint32_t>(script->annotations.size());
        *annotations = script->annotations.data();
        return script->annotationsRc;
    };
    e.SmRecognizeNextWord = [](SmHandle*) {
        script->calls.push_back("SmRecognizeNextWord");
        return script->nextWordRc;
    };
    e.SmRequestFocus = [](SmHandle*) {
        script->calls.push_back("SmRequestFocus");
        return script->focusRc;
    };
    e.SmMicOn = [](SmHandle*) {
        script->calls.push_back("SmMicOn");
        return script->micOnRc;
    };
    e.SmMicOff = [](SmHandle*) {
        script->calls.push_back("SmMicOff");
        return script->micOffRc;
    };
    e.SmQueryVocabs = [](SmHandle*) { return script->queryRc; };
    // The names point into the script's vector and are matched against the vocabulary name that
    // LoadGrammar derives from its path.
    e.SmGetVocabList = [](SmHandle, std::uint32_t* count, const char* const** names) {
        *count = static_cast<std::uint32_t>(script->vocabularies.size());
        *names = script->vocabularies.data();
        return 0;
    };
    // The vocabulary follows a space in the recorded text, so an empty name shows as
    // "SmDefineGrammar " with the space at its end.
    e.SmDefineGrammar = [](const char* vocabulary, const char* path, std::int32_t, SmHandle*) {
        script->calls.push_back(std::string("SmDefineGrammar ") + vocabulary);
        script->definedPath = path;
        return script->defineRc;
    };
    e.SmEnableVocab = [](const char* vocabulary, SmHandle*) {
        script->calls.push_back(std::string("SmEnableVocab ") + vocabulary);
        return script->enableRc;
    };
    e.SmDisableVocab = [](const char*, SmHandle*) { return 0; };
    // One fixed text for every code, which is why the scripted error lines end in ": desc"
    // whatever the number before it.
    e.SmReturnRcDescription = [](std::int32_t) { return "desc"; };
    return e;
}

// Plays both the host and its sound device: Sound() returns the object itself, so the sound calls
// and the shown lines are kept in one place.
class RecordingHost final : public SpeechHost, public SpeechSound {
public:
    explicit RecordingHost(std::string registry) : registry_(std::move(registry)) { }

    const std::string& RegistryFile() const override { return registry_; }
    SmWindowEntry WindowEntry() override { return {}; }
    // A fixed time, so that the stamp on a voice message can be compared exactly.
    std::int32_t GameTime() const override { return 1234; }
    void ShowMessage(const std::string& line) override { lines.push_back(line); }
    std::int32_t PlayerId() const override { return playerId; }
    void SendToAi(AiMessagePtr message) override { sent.push_back(std::move(message)); }
    SpeechSound* Sound() override { return hasSound ? this : nullptr; }
    void Suspend() override { soundCalls.push_back("Suspend"); }
    void Resume() override { soundCalls.push_back("Resume"); }
    std::int32_t GetCdVolume() const override { return cdVolume; }
    // Only records the request. GetCdVolume goes on answering 100 after the volume was lowered,
    // which is where the 100 of the restoring call comes from.
    void SetCdVolume(std::int32_t volume) override { soundCalls.push_back("SetCdVolume " + std::to_string(volume)); }
    bool CdTrackCurrent() const override { return trackCurrent; }

    std::vector<std::string> lines;
    // Owns the messages the recogniser gave away, so a reference from Sent() holds until this
    // vector is cleared or grows.
    std::vector<AiMessagePtr> sent;
    std::vector<std::string> soundCalls;
    std::int32_t playerId = 42;
    bool hasSound = true;
    bool trackCurrent = false;
    std::int32_t cdVolume = 100;

private:
    std::string registry_;
};

class SpeechRecognizerTest : public ::testing::Test {
protected:
    SpeechRecognizerTest()
        : host_(dir_.Write("registry.ini", "[HKLM\\SOFTWARE\\IBM\\VoiceType\\Install\\Version]\nVersion=4.0\n"))
    {
        script = &script_;
    }
    // The order matters: destroying the recogniser calls SmDisconnect, and that entry follows the
    // script pointer, so the pointer may be cleared only afterwards.
    ~SpeechRecognizerTest() override
    {
        recognizer_.reset();
        script = nullptr;
    }

    // Replaces the recogniser of the previous row. The new one is built before the old one is
    // destroyed, so the old one's SmDisconnect and SmClose land in the call list after the new
    // constructor has run. Rows that compare calls therefore clear the list after Make(), not
    // before.
    SpeechRecognizer& Make()
    {
        recognizer_ = std::make_unique<SpeechRecognizer>(host_, std::make_unique<SmapiLibrary>(ScriptedEntries()));
        return *recognizer_;
    }
    // The downcast is unchecked and holds only because the tests here send nothing but voice
    // messages. An index past the end throws from at().
    const VoiceMessage& Sent(std::size_t n) const { return static_cast<const VoiceMessage&>(*host_.sent.at(n)); }

    // Declared before host_, whose constructor argument is the path of a file written into this
    // folder; members are initialised in this order.
    TempDir dir_;
    Script script_;
    RecordingHost host_;
    std::unique_ptr<SpeechRecognizer> recognizer_;
};

// Feeds one message per row to a fresh recogniser. Type 113 also goes by severity: 0 to 3 each
// have a heading, 4 falls to the unknown one, and a failed severity query has a heading of its
// own. In those rows the code shown stays the message's 7, not the 9 of the failed query.
TEST_F(SpeechRecognizerTest, DispatchesEachMessageTypeAndCode)
{
    const struct {
        std::int32_t type;
        std::int32_t rc;
        std::int32_t severity;
        std::int32_t severityRc;
        std::vector<std::string> lines;
        // The engine's notices of its own state go to the debugger, never to the player.
        std::string debug;
    } cases[] = {
        {105, 0, 0, 0, {}, "Got SM_RECOGNIZED_TEXT\n"},
        {106, 3, 0, 0, {"Error on SM_RECOGNIZED_PHRASE: rc=3: desc"}, ""},
        {107, 0, 0, 0, {}, ""},
        {113, 7, 0, 0, {"*** SM_ENGINE_INFO ***: rc=7: desc"}, ""},
        {113, 7, 1, 0, {"*** SM_ENGINE_WARNING ***: rc=7: desc"}, ""},
        {113, 7, 2, 0, {"*** SM_ENGINE_ERROR ***: rc=7: desc"}, ""},
        {113, 7, 3, 0, {"*** SM_ENGINE_TERMINAL_ERROR ***: rc=7: desc"}, ""},
        {113, 7, 4, 0, {"*** UNKNOWN SEVERITY ***: rc=7: desc"}, ""},
        {113, 7, 0, 9, {"*** SM_REPORT_ENGINE_ERROR SmGetSeverityFailed: rc=7: desc"}, ""},
        {114, 0, 0, 0, {}, "Got SM_FOCUS_LOST\n"},
        {115, 0, 0, 0, {}, "Got SM_FOCUS_GRANTED\n"},
        {122, 0, 0, 0, {}, "Got SM_REQUEST_MIC_ON\n"},
        {123, 0, 0, 0, {}, "Got SM_REQUEST_MIC_OFF\n"},
        {124, 0, 0, 0, {"Connected to engine."}, ""},
        {124, 5, 0, 0, {"Error on SM_CONNECT_REPLY: rc=5: desc"}, ""},
        {175, 6, 0, 0, {"Error on SM_RECOGNIZED_PHRASE: rc=6: desc"}, ""},
        {150, 0, 0, 0, {"*** Received unexpected SM message ***: rc=150: desc"}, ""},
    };
    RecordingDebugOutput debug;
    for (const auto& row : cases) {
        // A new recogniser for each row, so Connected() and Listening() start out false and can be
        // true only through this row's message.
        SpeechRecognizer& recognizer = Make();
        host_.lines.clear();
        // Throws away what making and replacing recognisers may have written, leaving only the
        // output of the message under test.
        debug.Take();
        script_.type = row.type;
        script_.rc = row.rc;
        script_.severity = row.severity;
        script_.severityRc = row.severityRc;
        recognizer.OnMessage(1);
        EXPECT_EQ(host_.lines, row.lines) << row.type << " " << row.rc;
        EXPECT_EQ(debug.Take(), row.debug) << row.type << " " << row.rc;
        // Only a connect reply with code 0 connects: the row 124 with rc 5 prints its error and
        // stays unconnected.
        EXPECT_EQ(recognizer.Connected(), row.type == 124 && row.rc == 0);
        // A request to switch the microphone on starts listening when not already.
        EXPECT_EQ(recognizer.Listening(), row.type == 122);
    }
}

// Follows a phrase from the engine's words and annotations to the line shown and the message sent.
// Word n is paired with annotation n, and a word left without a usable one is still sent.
TEST_F(SpeechRecognizerTest, APhraseBecomesAVoiceMessageForTheAi)
{
    using Records = std::vector<std::tuple<std::string, std::string, std::int32_t, std::int32_t>>;
    const struct {
        std::int32_t annotationsRc;
        std::vector<SmAnnotation> annotations;
        std::uint32_t state;
        // Each word is written with a space before it, and an annotation as a colon, the value and
        // a space after it. So "squad" with 5 followed by "follow" gives " squad:5  follow", with
        // two spaces between.
        std::string line;
        // Word, annotation text, value and kind. Kind is 1 for an integer, 0 for a text and 2 for
        // none; type 9 in the third row is unknown, so its 5 and "x" are dropped and it counts as
        // none.
        Records records;
    } cases[] = {
        {0,
         {{SM_ANNOTATION_INTEGER, 5, nullptr}, {SM_ANNOTATION_TEXT, 0, "escort_goal"}},
         0,
         "Phrase: < squad:5  follow:escort_goal >",
         {{"squad", "", 5, 1}, {"follow", "escort_goal", 0, 0}}},
        {3,
         {{SM_ANNOTATION_INTEGER, 5, nullptr}},
         0,
         "Phrase: < squad follow>",
         {{"squad", "", 0, 2}, {"follow", "", 0, 2}}},
        {0,
         {{9, 5, "x"}, {SM_ANNOTATION_NONE, 0, ""}},
         0,
         "Phrase: < squad follow>",
         {{"squad", "", 0, 2}, {"follow", "", 0, 2}}},
        // Fewer records than words: the word without one has none.
        {0,
         {{SM_ANNOTATION_TEXT, 0, "squad_id"}},
         0,
         "Phrase: < squad:squad_id  follow>",
         {{"squad", "squad_id", 0, 0}, {"follow", "", 0, 2}}},
        {0,
         {},
         SpeechRecognizer::DoubtfulState | 0x1,
         "Phrase: <?? squad follow>",
         {{"squad", "", 0, 2}, {"follow", "", 0, 2}}},
    };
    for (const auto& row : cases) {
        SpeechRecognizer& recognizer = Make();
        host_.lines.clear();
        host_.sent.clear();
        // Drops the closing calls of the recogniser that Make() has just replaced; otherwise they
        // would precede SmRecognizeNextWord in the list.
        script_.calls.clear();
        script_.type = SM_MSG_RECOGNIZED_PHRASE;
        script_.words = {"squad", "follow"};
        script_.annotationsRc = row.annotationsRc;
        script_.annotations = row.annotations;
        script_.state = row.state;
        recognizer.OnMessage(1);
        EXPECT_THAT(host_.lines, ElementsAre(row.line));
        // Stops the test here when nothing was sent, since Sent(0) would throw.
        ASSERT_EQ(host_.sent.size(), 1u);
        const VoiceMessage& message = Sent(0);
        EXPECT_EQ(message.GetType(), 145);
        EXPECT_EQ(message.time, 1234);
        EXPECT_EQ(message.speakerId, 42);
        EXPECT_EQ(message.doubtful, (row.state & SpeechRecognizer::DoubtfulState) != 0);
        Records records;
        for (const VoiceWord& word : message.words)
            records.emplace_back(word.word, word.annotation, word.value, word.kind);
        EXPECT_EQ(records, row.records) << row.line;
        // The next word is asked for exactly once per phrase, even in the row where the
        // annotations could not be read.
        EXPECT_THAT(script_.calls, ElementsAre("SmRecognizeNextWord"));
    }
}

// Covers both ends of the phrase handling: a failure to get the words gives up at once, while a
// failure to ask for the next word comes after the message has gone out.
TEST_F(SpeechRecognizerTest, APhraseWhoseWordsFailMakesNoMessageAndAsksForNoMore)
{
    SpeechRecognizer& recognizer = Make();
    script_.type = 106;
    script_.firmRc = 4;
    recognizer.OnMessage(1);
    EXPECT_THAT(host_.lines, ElementsAre("Error on SmGetFirmWords: rc=4: desc"));
    EXPECT_THAT(host_.sent, IsEmpty());
    // Without words the recogniser does not even call SmRecognizeNextWord.
    EXPECT_THAT(script_.calls, IsEmpty());

    script_.firmRc = 0;
    // A single word is announced as "Word:" where two gave "Phrase:".
    script_.words = {"wedge"};
    script_.nextWordRc = 8;
    // A player id of 0 does not hold the message back; it goes out with speaker 0.
    host_.playerId = 0;
    host_.lines.clear();
    recognizer.OnMessage(1);
    EXPECT_THAT(host_.lines, ElementsAre("Word: < wedge>", "Error on SmRecognizeNextWord: rc=8: desc"));
    ASSERT_EQ(host_.sent.size(), 1u);
    EXPECT_EQ(Sent(0).speakerId, 0);
}

// LoadGrammar asks for the known vocabularies, defines the grammar if its name is not among them,
// then enables it. The first failing step ends the load and its code is returned.
TEST_F(SpeechRecognizerTest, LoadsAGrammarUnlessItsVocabularyIsDefined)
{
    const struct {
        // The vocabulary name is the file name without its extension in lower case, so
        // "Squad.Gram" becomes "squad". A path with no extension yields an empty name, which is
        // still passed on to the engine.
        std::string path;
        // Vocabularies the engine already has. With "squad" among them the define step is skipped
        // and only the enabling remains.
        std::vector<const char*> defined;
        std::int32_t queryRc, defineRc, enableRc;
        std::vector<std::string> calls;
        std::vector<std::string> lines;
        std::string vocabulary;
    } cases[] = {
        {"Squad.Gram",
         {},
         0,
         0,
         0,
         {"SmDefineGrammar squad", "SmEnableVocab squad"},
         {"Speech grammar squad loaded."},
         "squad"},
        {"squad.gram", {"other", "squad"}, 0, 0, 0, {"SmEnableVocab squad"}, {"Speech grammar squad loaded."}, "squad"},
        {"squad.gram", {}, 2, 0, 0, {}, {"Error on SmQueryVocabs: rc=2: desc"}, ""},
        {"squad.gram", {}, 0, 3, 0, {"SmDefineGrammar squad"}, {"Error on SmDefineGrammar: rc=3: desc"}, ""},
        {"squad.gram",
         {},
         0,
         0,
         4,
         {"SmDefineGrammar squad", "SmEnableVocab squad"},
         {"Error on SmEnableVocab: rc=4: desc"},
         ""},
        {"squad", {}, 0, 0, 0, {"SmDefineGrammar ", "SmEnableVocab "}, {"Speech grammar  loaded."}, ""},
    };
    for (const auto& row : cases) {
        SpeechRecognizer& recognizer = Make();
        host_.lines.clear();
        script_.calls.clear();
        script_.vocabularies = row.defined;
        script_.queryRc = row.queryRc;
        script_.defineRc = row.defineRc;
        script_.enableRc = row.enableRc;
        const std::int32_t rc = recognizer.LoadGrammar(row.path);
        // At most one of the three codes is non-zero in a row, so their sum is the code of the
        // step that failed, or 0.
        EXPECT_EQ(rc, row.queryRc + row.defineRc + row.enableRc) << row.path;
        EXPECT_EQ(script_.calls, row.calls) << row.path;
        EXPECT_EQ(host_.lines, row.lines) << row.path;
        EXPECT_EQ(recognizer.VocabularyName(), row.vocabulary);
        // The path is kept as it was given, capitals included, and only after a full success; a
        // failed load leaves it empty.
        EXPECT_EQ(recognizer.GrammarPath(), rc == 0 ? row.path : "");
    }
}

// Presses and releases once per row. The press lowers the CD before suspending the sound, and the
// release resumes the sound before restoring the CD.
TEST_F(SpeechRecognizerTest, PushToTalkLowersTheCdOnlyForItsOwnPress)
{
    const struct {
        // Whether a CD track is current at the press decides for the whole push; the value at
        // release makes no difference to the calls expected.
        bool trackAtPress;
        bool trackAtRelease;
        // With 0 the focus is only requested, and the microphone waits for the grant message, so
        // SmMicOn is missing from those rows. When the focus is already held the microphone goes
        // on at once. Code 12 is a real failure: it is reported and listening does not begin.
        std::int32_t focusRc;
        // An already open microphone is no error. Code 9 is reported, yet "Microphone on" and the
        // request for the next word still follow.
        std::int32_t micOnRc;
        std::int32_t micOffRc;
        std::vector<std::string> soundCalls;
        std::vector<std::string> calls;
        std::vector<std::string> lines;
        // False only where the focus request failed. The sound was suspended even then, so the
        // release still has to resume it.
        bool listeningAfterPress;
    } cases[] = {
        {true,
         true,
         0,
         0,
         0,
         {"SetCdVolume 20", "Suspend", "Resume", "SetCdVolume 100"},
         {"SmRequestFocus", "SmMicOff"},
         {},
         true},
        {false, false, 0, 0, 0, {"Suspend", "Resume"}, {"SmRequestFocus", "SmMicOff"}, {}, true},
        // A track started during the push keeps its volume.
        {false, true, 0, 0, 0, {"Suspend", "Resume"}, {"SmRequestFocus", "SmMicOff"}, {}, true},
        {false,
         false,
         SM_RC_FOCUS_ALREADY_HELD,
         SM_RC_MIC_ALREADY_ON,
         SM_RC_MIC_ALREADY_OFF,
         {"Suspend", "Resume"},
         {"SmRequestFocus", "SmMicOn", "SmRecognizeNextWord", "SmMicOff"},
         {"Microphone on"},
         true},
        {false,
         false,
         SM_RC_FOCUS_ALREADY_HELD,
         9,
         6,
         {"Suspend", "Resume"},
         {"SmRequestFocus", "SmMicOn", "SmRecognizeNextWord", "SmMicOff"},
         {"Error in SmMicOn: rc=9: desc", "Microphone on", "Error on SmMicOff: rc=6: desc"},
         true},
        {false,
         false,
         12,
         0,
         0,
         {"Suspend", "Resume"},
         {"SmRequestFocus", "SmMicOff"},
         {"Error on SmRequestFocus: rc=12: desc"},
         false},
    };
    for (const auto& row : cases) {
        SpeechRecognizer& recognizer = Make();
        host_.lines.clear();
        host_.soundCalls.clear();
        script_.calls.clear();
        script_.focusRc = row.focusRc;
        script_.micOnRc = row.micOnRc;
        script_.micOffRc = row.micOffRc;
        host_.trackCurrent = row.trackAtPress;
        recognizer.StartListening();
        EXPECT_EQ(recognizer.Listening(), row.listeningAfterPress);
        // Changed between press and release to show that a track started in the meantime does not
        // get its volume set.
        host_.trackCurrent = row.trackAtRelease;
        recognizer.StopListening();
        // A microphone that failed to switch off with code 6 leaves the recogniser listening; the
        // already-off code counts as a success.
        EXPECT_EQ(recognizer.Listening(), row.micOffRc == 6);
        EXPECT_EQ(host_.soundCalls, row.soundCalls);
        EXPECT_EQ(script_.calls, row.calls);
        EXPECT_EQ(host_.lines, row.lines);
    }
}

// The second half of a press whose focus was not yet held: the grant arrives as a message and
// completes what StartListening began.
TEST_F(SpeechRecognizerTest, FocusGrantedWhileListeningSwitchesTheMicrophoneOn)
{
    SpeechRecognizer& recognizer = Make();
    recognizer.StartListening();
    // Removes the SmRequestFocus of the press, leaving only the calls made by the grant.
    script_.calls.clear();
    script_.type = SM_MSG_FOCUS_GRANTED;
    recognizer.OnMessage(1);
    EXPECT_THAT(host_.lines, ElementsAre("Microphone on"));
    EXPECT_THAT(script_.calls, ElementsAre("SmMicOn", "SmRecognizeNextWord"));
}

TEST_F(SpeechRecognizerTest, AFailedDisconnectSkipsTheCloseAndIsReported)
{
    Make();
    script_.disconnectRc = 7;
    // The disconnect happens in the recogniser's destructor, so its error can be seen only in the
    // host, which outlives it.
    recognizer_.reset();
    EXPECT_THAT(script_.calls, ElementsAre("SmDisconnect"));
    // The module is let go first, so the description is that of no engine.
    EXPECT_THAT(host_.lines, ElementsAre("Unable to close connection to engine: rc=7: IBM VoiceType not installed"));
    // The second round shows the normal end: after a successful disconnect the engine is closed
    // too, in that order.
    script_.calls.clear();
    script_.disconnectRc = 0;
    Make();
    recognizer_.reset();
    EXPECT_THAT(script_.calls, ElementsAre("SmDisconnect", "SmClose"));
}

// Without the engine's keys nothing is loaded and nothing is said until a call fails.
TEST(SpeechRecognizerWithoutEngine, EveryCallAnswersNotInstalled)
{
    TempDir dir;
    RecordingHost host(dir.Write("registry.ini", "[HKLM\\SOFTWARE\\Other]\nX=1\n"));
    {
        // Made without a table, so the recogniser finds out for itself from the registry file that
        // there is no engine. The block ends its life before the lines are compared, which adds
        // the failed disconnect as the fourth line.
        SpeechRecognizer recognizer(host);
        EXPECT_THAT(host.lines, IsEmpty());
        EXPECT_EQ(recognizer.LoadGrammar("squad.gram"), SmapiLibrary::NotInstalled);
        recognizer.StartListening();
        recognizer.StopListening();
    }
    EXPECT_THAT(host.lines,
                ElementsAre("Error on SmQueryVocabs: rc=999: IBM VoiceType not installed",
                            "Error on SmRequestFocus: rc=999: IBM VoiceType not installed",
                            "Error on SmMicOff: rc=999: IBM VoiceType not installed",
                            "Unable to close connection to engine: rc=999: IBM VoiceType not installed"));
    // Sound is suspended and resumed even with no engine, so a failed press does not leave it off.
    // No CD track is current, hence no volume calls.
    EXPECT_THAT(host.soundCalls, ElementsAre("Suspend", "Resume"));
}

} // namespace
