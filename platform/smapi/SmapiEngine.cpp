/*
 * Runs speech recognition behind a message interface: callers change state under mutex_ and get an
 * immediate reply, while one worker thread reads the microphone, feeds the decoder and posts
 * phrases. Open starts the worker, Connect supplies the window entry, and a phrase then needs a
 * defined and enabled vocabulary, the microphone on and a RecognizeNextWord request. Later news is
 * stored by Post under an id, the window is told the id, and ReceiveMsg trades it for the record.
 * Disconnect and Close both end the worker; only Open starts one, so after Disconnect it takes
 * Close and Open to have it again.
 */
#include "platform/smapi/SmapiEngine.h"

#include "core/KivError.h"
#include "platform/smapi/SpeechDecoder.h"

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Samples handed to the decoder at a time (64 ms).
constexpr std::size_t ChunkSamples = 1024;
// How long the worker waits for a capture device to fill.
constexpr auto CaptureWait = std::chrono::milliseconds(10);

// Binary mode hands the parser the bytes unchanged. An empty file counts as read and is left to
// the parser to judge.
bool ReadWholeFile(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

} // namespace

// Fills the C pointer arrays from the strings the record owns. It has to run after the last change
// to those strings, since growing a vector may move them and leave the pointers dangling. Passing
// the record on by unique_ptr is fine, because the record itself stays put.
void SmMessageRecord::Seal()
{
    wordTexts.clear();
    for (const std::string& word : words)
        wordTexts.push_back(word.c_str());
    // Annotations and their texts are matched by index; the shorter of the two sets the limit.
    for (std::size_t i = 0; i < annotations.size() && i < annotationTexts.size(); ++i)
        annotations[i].text = annotationTexts[i].c_str();
    listTexts.clear();
    for (const std::string& item : list)
        listTexts.push_back(item.c_str());
}

SmapiEngine::SmapiEngine(MicFactory microphone) : microphone_(std::move(microphone))
{
}

// The lock is needed because StopWorker releases and retakes it around the join.
SmapiEngine::~SmapiEngine()
{
    std::unique_lock lock(mutex_);
    StopWorker(lock);
}

// Needs mutex_ held, since replies_ is shared by all calling threads. Each thread has one slot, so
// storing a reply frees that thread's earlier one and its handle. The rc is returned as well,
// which lets callers answer and leave in one statement; reply may be null.
std::int32_t SmapiEngine::Reply(std::int32_t rc, SmHandle* reply, std::unique_ptr<SmMessageRecord> record)
{
    if (!record)
        record = std::make_unique<SmMessageRecord>();
    record->rc = rc;
    record->Seal();
    auto& slot = replies_[std::this_thread::get_id()];
    slot = std::move(record);
    if (reply)
        *reply = slot.get();
    return rc;
}

// Reply for callers that do not hold mutex_. The mutex is not recursive, so a method already
// holding it must call Reply directly.
std::int32_t SmapiEngine::Refuse(std::int32_t rc, SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    return Reply(rc, reply);
}

// Must be called without mutex_, which it takes itself. With no connection the message is dropped.
void SmapiEngine::Post(std::unique_ptr<SmMessageRecord> message)
{
    message->Seal();
    std::unique_lock lock(mutex_);
    if (!connected_)
        return;
    const std::int64_t id = nextMessageId_++;
    // Stored before the window hears of it, so that the id can already be found if the window
    // fetches it at once.
    posted_[id] = std::move(message);
    const SmWindowEntry window = window_;
    const std::int32_t command = connectionId_;
    // The window entry is called unlocked, from copies, because it may come straight back into
    // ReceiveMsg, which needs the mutex.
    lock.unlock();
    window.post(window.context, command, id);
}

// Ends the worker and waits for it; does nothing when there is none. The lock is released during
// the join, because the worker needs it to see stop_ and finish, so callers must expect other
// threads to have changed state meanwhile. It must not run on the worker itself, which cannot join
// itself.
void SmapiEngine::StopWorker(std::unique_lock<std::mutex>& lock)
{
    if (!worker_.joinable())
        return;
    stop_ = true;
    wake_.notify_all();
    // Moved out while still locked, so a second caller finds worker_ not joinable and does not
    // join the same thread.
    std::thread worker = std::move(worker_);
    lock.unlock();
    worker.join();
    lock.lock();
}

std::int32_t SmapiEngine::Open()
{
    const std::scoped_lock hold(mutex_);
    if (open_)
        return SM_RC_ALREADY_OPEN;
    open_ = true;
    // StopWorker leaves stop_ set, so it is cleared before the new thread starts; otherwise the
    // worker would end on its first pass.
    stop_ = false;
    worker_ = std::thread([this] { WorkerMain(); });
    return SM_RC_OK;
}

std::int32_t SmapiEngine::Close()
{
    std::unique_lock lock(mutex_);
    if (!open_)
        return SM_RC_NOT_OPEN;
    // The worker goes first, so that nothing it does can refill the state cleared below.
    StopWorker(lock);
    open_ = false;
    connected_ = false;
    focus_ = false;
    micOn_ = false;
    armed_ = false;
    pendingSource_.reset();
    vocabularies_.clear();
    enabled_.clear();
    // Messages not yet fetched are lost, and handles already given out become invalid.
    // nextMessageId_ is left running, so an id from before cannot match a message posted after the
    // next Open.
    posted_.clear();
    received_.clear();
    replies_.clear();
    return SM_RC_OK;
}

std::int32_t SmapiEngine::Connect(std::int32_t count, const SmArg* attributes, SmHandle* reply)
{
    std::unique_lock lock(mutex_);
    if (!open_)
        return Reply(SM_RC_NOT_OPEN, reply);
    if (connected_)
        return Reply(SM_RC_ALREADY_CONNECTED, reply);
    if (count < 0 || (count > 0 && !attributes))
        return Reply(SM_RC_BAD_ARGUMENT, reply);
    const SmWindowEntry* window = nullptr;
    bool haveId = false;
    std::int32_t connectionId = 0;
    // Unknown attribute names are skipped, and the last of a repeated name wins.
    for (std::int32_t i = 0; i < count; ++i) {
        const char* name = attributes[i].name;
        if (!name)
            return Reply(SM_RC_BAD_ARGUMENT, reply);
        if (std::strcmp(name, "windowHandle") == 0) {
            window = reinterpret_cast<const SmWindowEntry*>(attributes[i].value);
        } else if (std::strcmp(name, "connectionId") == 0) {
            connectionId = static_cast<std::int32_t>(attributes[i].value);
            haveId = true;
        }
    }
    // haveId is tracked apart from the value, so 0 is a valid connection id.
    if (!window || !window->post || !haveId)
        return Reply(SM_RC_BAD_ARGUMENT, reply);
    // The entry is copied, so the caller's struct may go after the call; what its context points
    // to must live on.
    window_ = *window;
    connectionId_ = connectionId;
    // Set before Post below, which drops messages while there is no connection. The window can be
    // told of the connect reply before Connect returns.
    connected_ = true;
    Reply(SM_RC_OK, reply);
    lock.unlock();
    auto connected = std::make_unique<SmMessageRecord>();
    connected->type = SM_MSG_CONNECT_REPLY;
    Post(std::move(connected));
    return SM_RC_OK;
}

std::int32_t SmapiEngine::Disconnect(SmHandle* reply)
{
    std::unique_lock lock(mutex_);
    const std::int32_t rc = connected_ ? SM_RC_OK : SM_RC_NOT_CONNECTED;
    // Cleared before the worker stops: an utterance cut short by the stop finds armed_ false in
    // Finish and posts nothing.
    connected_ = false;
    focus_ = false;
    micOn_ = false;
    armed_ = false;
    pendingSource_.reset();
    // The worker ends here whatever the answer: a caller may unload the module next.
    StopWorker(lock);
    return Reply(rc, reply);
}

std::int32_t SmapiEngine::DefineGrammar(const char* vocabulary, const char* path, SmHandle* reply)
{
    {
        const std::scoped_lock hold(mutex_);
        if (!open_)
            return Reply(SM_RC_NOT_OPEN, reply);
        if (!vocabulary || !path || !*path)
            return Reply(SM_RC_BAD_ARGUMENT, reply);
    }
    // Reading, parsing and looking up run without the lock, so the worker and other callers are
    // not held up by a large grammar.
    std::string text;
    if (!ReadWholeFile(path, text)) {
        const std::scoped_lock hold(mutex_);
        return Reply(SM_RC_GRAMMAR_UNREADABLE, reply);
    }
    Vocabulary entry;
    try {
        entry.grammar = std::make_shared<const JsgfGrammar>(JsgfGrammar::Parse(text, path));
    } catch (const KivError&) {
        const std::scoped_lock hold(mutex_);
        return Reply(SM_RC_GRAMMAR_INVALID, reply);
    }
    entry.pronunciations = LookUpPronunciations(entry.grammar->Words());
    const std::scoped_lock hold(mutex_);
    // Words lists each word once, so fewer pronunciations than words means that some word was not
    // found.
    if (entry.pronunciations.size() != entry.grammar->Words().size())
        return Reply(SM_RC_WORD_NOT_IN_DICTIONARY, reply);
    // Redefining a name replaces its entry. The worker's shared_ptr keeps the old grammar alive
    // for the utterance under way, and the new pointer makes it reload before the next.
    vocabularies_[vocabulary] = std::move(entry);
    return Reply(SM_RC_OK, reply);
}

std::int32_t SmapiEngine::EnableVocab(const char* vocabulary, SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    if (!open_)
        return Reply(SM_RC_NOT_OPEN, reply);
    if (!vocabulary || !vocabularies_.contains(vocabulary))
        return Reply(SM_RC_VOCAB_UNKNOWN, reply);
    // One vocabulary is enabled at a time, so this replaces the former one. The worker looks at it
    // again only when it starts an utterance.
    enabled_ = vocabulary;
    wake_.notify_all();
    return Reply(SM_RC_OK, reply);
}

std::int32_t SmapiEngine::DisableVocab(const char* vocabulary, SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    if (!open_)
        return Reply(SM_RC_NOT_OPEN, reply);
    if (!vocabulary || enabled_.empty() || enabled_ != vocabulary)
        return Reply(SM_RC_VOCAB_UNKNOWN, reply);
    // The vocabulary stays defined and can be enabled again. An utterance already begun runs on
    // with its grammar.
    enabled_.clear();
    return Reply(SM_RC_OK, reply);
}

std::int32_t SmapiEngine::QueryVocabs(SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    if (!open_)
        return Reply(SM_RC_NOT_OPEN, reply);
    auto record = std::make_unique<SmMessageRecord>();
    // The names are copied into the record, so the list stays readable when vocabularies change
    // later.
    for (const auto& [name, vocabulary] : vocabularies_)
        record->list.push_back(name);
    return Reply(SM_RC_OK, reply, std::move(record));
}

std::int32_t SmapiEngine::QueryUsers(SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    if (!open_)
        return Reply(SM_RC_NOT_OPEN, reply);
    auto record = std::make_unique<SmMessageRecord>();
    record->list.push_back("kiv");
    return Reply(SM_RC_OK, reply, std::move(record));
}

std::int32_t SmapiEngine::RequestFocus(SmHandle* reply)
{
    std::unique_lock lock(mutex_);
    if (!connected_)
        return Reply(SM_RC_NOT_CONNECTED, reply);
    if (focus_)
        return Reply(SM_RC_FOCUS_ALREADY_HELD, reply);
    // Focus is granted at once, but announced as a message too. The reply is stored under the
    // lock, which is then released because Post takes it.
    focus_ = true;
    Reply(SM_RC_OK, reply);
    lock.unlock();
    auto granted = std::make_unique<SmMessageRecord>();
    granted->type = SM_MSG_FOCUS_GRANTED;
    Post(std::move(granted));
    return SM_RC_OK;
}

std::int32_t SmapiEngine::ReleaseFocus(SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    if (!connected_)
        return Reply(SM_RC_NOT_CONNECTED, reply);
    if (!focus_)
        return Reply(SM_RC_NO_FOCUS, reply);
    focus_ = false;
    return Reply(SM_RC_OK, reply);
}

std::int32_t SmapiEngine::MicOn(SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    if (!connected_)
        return Reply(SM_RC_NOT_CONNECTED, reply);
    if (micOn_)
        return Reply(SM_RC_MIC_ALREADY_ON, reply);
    // Obtained before any state changes, so a failure leaves the microphone off and the session
    // number as it was.
    std::unique_ptr<MicSource> source = microphone_();
    if (!source)
        return Reply(SM_RC_NO_MICROPHONE, reply);
    micOn_ = true;
    // Lets the worker notice an off and on that both fell between two of its looks: it still reads
    // session 1, micOn_ is true again, but micSession_ is 2, so it drops the old source and takes
    // the new one.
    ++micSession_;
    pendingSource_ = std::move(source);
    wake_.notify_all();
    return Reply(SM_RC_OK, reply);
}

std::int32_t SmapiEngine::MicOff(SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    if (!connected_)
        return Reply(SM_RC_NOT_CONNECTED, reply);
    if (!micOn_)
        return Reply(SM_RC_MIC_ALREADY_OFF, reply);
    micOn_ = false;
    // Drops a source the worker has not picked up. One it already reads is released by the worker,
    // which first finishes the utterance, so words spoken before the switch-off can still give a
    // phrase.
    pendingSource_.reset();
    wake_.notify_all();
    return Reply(SM_RC_OK, reply);
}

std::int32_t SmapiEngine::RecognizeNextWord(SmHandle* reply)
{
    const std::scoped_lock hold(mutex_);
    if (!connected_)
        return Reply(SM_RC_NOT_CONNECTED, reply);
    // Asks for one phrase; repeated calls before it arrives do not add up. The request outlasts
    // MicOff and utterances that match nothing.
    armed_ = true;
    return Reply(SM_RC_OK, reply);
}

std::int32_t SmapiEngine::ReceiveMsg(std::int64_t messageId, SmHandle* message)
{
    const std::scoped_lock hold(mutex_);
    if (!message)
        return SM_RC_BAD_ARGUMENT;
    *message = nullptr;
    const auto found = posted_.find(messageId);
    if (found == posted_.end())
        return SM_RC_NO_MESSAGE;
    auto& slot = received_[std::this_thread::get_id()];
    // Each message can be fetched once: it moves to this thread's slot, freeing the one received
    // before, and a second call with the same id gets SM_RC_NO_MESSAGE.
    slot = std::move(found->second);
    posted_.erase(found);
    *message = slot.get();
    return SM_RC_OK;
}

// Goes through Post, so the caller must not hold mutex_.
void SmapiEngine::ReportError(std::int32_t rc)
{
    auto report = std::make_unique<SmMessageRecord>();
    report->type = SM_MSG_REPORT_ENGINE_ERROR;
    report->rc = rc;
    report->severity = SM_SEVERITY_ERROR;
    Post(std::move(report));
}

// Turns the decoder's words into a phrase message. Runs without mutex_ held, as the alignment may
// take many steps and Post locks for itself.
void SmapiEngine::Finish(std::vector<std::string> words, const std::shared_ptr<const JsgfGrammar>& grammar)
{
    if (words.empty() || !grammar)
        return;
    const std::optional<std::vector<AlignedWord>> aligned = grammar->Align(words);
    if (!aligned)
        return;
    {
        const std::scoped_lock hold(mutex_);
        // Tested only after the words have aligned, so noise or an unmatched utterance does not
        // use up the request.
        if (!armed_)
            return;
        armed_ = false;
    }
    auto phrase = std::make_unique<SmMessageRecord>();
    phrase->type = SM_MSG_RECOGNIZED_PHRASE;
    // The decoder gives no confidence worth passing on: state 0.
    phrase->phraseState = 0;
    for (const AlignedWord& word : *aligned) {
        phrase->words.push_back(word.word);
        phrase->annotationTexts.push_back(word.tag.text);
        // Every word gets an annotation, even an empty one, so both arrays share their indexes.
        // The tag kinds 0, 2 and 4 equal the SM_ANNOTATION codes, and Seal fills in the text
        // pointer.
        phrase->annotations.push_back(SmAnnotation{word.tag.kind, word.tag.value, nullptr});
    }
    Post(std::move(phrase));
}

// Each pass looks at the shared state under the lock, then reads and decodes one chunk without it.
// The locals belong to this thread alone; inUtterance is true only between a successful Start and
// the matching End.
void SmapiEngine::WorkerMain()
{
    std::unique_ptr<SpeechDecoder> decoder;
    bool decoderFailed = false;
    std::shared_ptr<const JsgfGrammar> grammarInUse;
    std::unique_ptr<MicSource> source;
    std::int64_t session = 0;
    bool inUtterance = false;
    bool wasInSpeech = false;
    std::vector<std::int16_t> chunk(ChunkSamples);

    std::unique_lock lock(mutex_);
    for (;;) {
        // Covers stopping, the microphone off, and a source left over from an earlier session.
        if (stop_ || (source && (!micOn_ || micSession_ != session))) {
            if (inUtterance) {
                lock.unlock();
                Finish(decoder->End(), grammarInUse);
                lock.lock();
                inUtterance = false;
            }
            source.reset();
            if (stop_)
                break;
            // Finish ran unlocked, so the state has to be looked at afresh.
            continue;
        }
        if (!source && micOn_ && pendingSource_) {
            source = std::move(pendingSource_);
            session = micSession_;
        }
        if (!source) {
            // No predicate is needed: the loop checks everything again after a wake-up, and the
            // lock is held from check to wait, so no notification is missed.
            wake_.wait(lock);
            continue;
        }
        std::shared_ptr<const JsgfGrammar> grammar;
        std::map<std::string, std::string> pronunciations;
        if (const auto found = vocabularies_.find(enabled_); !enabled_.empty() && found != vocabularies_.end()) {
            grammar = found->second.grammar;
            // The map is copied only when the grammar has changed, as UseGrammar needs it just
            // then.
            if (grammar != grammarInUse)
                pronunciations = found->second.pronunciations;
        }
        lock.unlock();

        // A grammar is switched only between utterances, so each is decoded and aligned with the
        // same one.
        if (!inUtterance && grammar) {
            if (!decoder && !decoderFailed) {
                decoder = SpeechDecoder::Make();
                // Remembered, so that a decoder that cannot be made is reported once per worker
                // and not on every chunk.
                decoderFailed = !decoder;
                if (decoderFailed)
                    ReportError(SM_RC_DECODER_FAILED);
            }
            if (decoder && grammar != grammarInUse) {
                grammarInUse = decoder->UseGrammar(*grammar, pronunciations) ? grammar : nullptr;
                if (!grammarInUse)
                    ReportError(SM_RC_DECODER_FAILED);
            }
            if (decoder && grammarInUse == grammar) {
                inUtterance = decoder->Start();
                wasInSpeech = false;
            }
        }
        // Read even with no utterance open; such audio is discarded, which keeps a capture queue
        // from filling with old sound.
        const std::size_t count = source->Read(chunk);
        if (inUtterance && count > 0) {
            decoder->Process(std::span<const std::int16_t>(chunk.data(), count));
            const bool inSpeech = decoder->InSpeech();
            // Speech followed by silence ends the utterance; the next pass starts another if a
            // grammar is still enabled.
            if (wasInSpeech && !inSpeech) {
                inUtterance = false;
                Finish(decoder->End(), grammarInUse);
            }
            wasInSpeech = inSpeech;
        }
        const bool finished = source->Finished();
        // The source may run dry before the decoder has noticed silence, so the open utterance is
        // ended here.
        if (finished && inUtterance) {
            inUtterance = false;
            Finish(decoder->End(), grammarInUse);
        }
        lock.lock();
        // micOn_ stays true when a source runs out, so a WAV file is heard once and the worker
        // sleeps until MicOff and MicOn bring a new source.
        if (finished)
            source.reset();
        else if (count == 0)
            wake_.wait_for(lock, CaptureWait);
    }
}

// Turns false as soon as StopWorker has taken the thread over, which is before the join is done.
bool SmapiEngine::WorkerRunning()
{
    const std::scoped_lock hold(mutex_);
    return worker_.joinable();
}

// Reads no engine state and needs no lock. Unknown codes get a text too, so the result is never
// null.
const char* SmapiEngine::Describe(std::int32_t rc)
{
    switch (rc) {
    case SM_RC_OK:
        return "No error";
    case SM_RC_MIC_ALREADY_ON:
        return "Microphone already on";
    case SM_RC_MIC_ALREADY_OFF:
        return "Microphone already off";
    case SM_RC_FOCUS_ALREADY_HELD:
        return "Focus already held";
    case SM_RC_NOT_OPEN:
        return "Engine not open";
    case SM_RC_ALREADY_OPEN:
        return "Engine already open";
    case SM_RC_NOT_CONNECTED:
        return "Not connected";
    case SM_RC_ALREADY_CONNECTED:
        return "Already connected";
    case SM_RC_BAD_ARGUMENT:
        return "Bad argument";
    case SM_RC_VERSION_MISMATCH:
        return "Unsupported interface version";
    case SM_RC_GRAMMAR_UNREADABLE:
        return "Grammar file cannot be read";
    case SM_RC_GRAMMAR_INVALID:
        return "Grammar is not valid";
    case SM_RC_WORD_NOT_IN_DICTIONARY:
        return "Grammar word not in the dictionary";
    case SM_RC_VOCAB_UNKNOWN:
        return "Vocabulary not defined";
    case SM_RC_NO_MICROPHONE:
        return "No microphone";
    case SM_RC_NO_FOCUS:
        return "Focus not held";
    case SM_RC_DECODER_FAILED:
        return "Decoder failed";
    case SM_RC_NO_MESSAGE:
        return "No such message";
    case SM_RC_WRONG_MESSAGE:
        return "Message does not carry that";
    case SM_RC_NOT_SUPPORTED:
        return "Not supported";
    default:
        return "Unknown return code";
    }
}
