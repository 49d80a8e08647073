#pragma once
// The speech engine behind the module's entry points: one per process. It keeps the connection
// (the window's entry and the command id its messages arrive under), the defined and enabled
// vocabularies, the focus and the microphone, and the messages posted but not yet received. A
// worker thread owns the decoder: from SmOpen until SmDisconnect or SmClose, whichever comes
// first, it decodes what the microphone gives while it is on and posts each recognised phrase.
#include "platform/smapi/JsgfGrammar.h"
#include "platform/smapi/MicSource.h"
#include "platform/smapi/Smapi.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SmMessageRecord {
    std::int32_t type = SM_MSG_REPLY;
    std::int32_t rc = SM_RC_OK;
    std::int32_t severity = SM_SEVERITY_INFO;
    std::uint32_t phraseState = 0;
    std::vector<std::string> words;
    std::vector<const char*> wordTexts;
    std::vector<std::string> annotationTexts;
    std::vector<SmAnnotation> annotations;
    // Vocabularies or users of a query's reply.
    std::vector<std::string> list;
    std::vector<const char*> listTexts;

    // Points the C views at the strings.
    void Seal();
};

class SmapiEngine {
public:
    // The microphone to use at each switch-on; tests give their own.
    using MicFactory = std::function<std::unique_ptr<MicSource>()>;

    explicit SmapiEngine(MicFactory microphone = OpenMicrophone);
    // Ends the worker.
    ~SmapiEngine();
    SmapiEngine(const SmapiEngine&) = delete;
    SmapiEngine& operator=(const SmapiEngine&) = delete;

    std::int32_t Open();
    std::int32_t Close();
    std::int32_t Connect(std::int32_t count, const SmArg* attributes, SmHandle* reply);
    std::int32_t Disconnect(SmHandle* reply);
    std::int32_t DefineGrammar(const char* vocabulary, const char* path, SmHandle* reply);
    std::int32_t EnableVocab(const char* vocabulary, SmHandle* reply);
    std::int32_t DisableVocab(const char* vocabulary, SmHandle* reply);
    std::int32_t QueryVocabs(SmHandle* reply);
    std::int32_t QueryUsers(SmHandle* reply);
    std::int32_t RequestFocus(SmHandle* reply);
    std::int32_t ReleaseFocus(SmHandle* reply);
    std::int32_t MicOn(SmHandle* reply);
    std::int32_t MicOff(SmHandle* reply);
    std::int32_t RecognizeNextWord(SmHandle* reply);
    std::int32_t ReceiveMsg(std::int64_t messageId, SmHandle* message);
    // A reply carrying only rc, for the calls this engine does not support.
    std::int32_t Refuse(std::int32_t rc, SmHandle* reply);

    static const char* Describe(std::int32_t rc);
    // Between SmOpen and SmDisconnect or SmClose.
    bool WorkerRunning();

private:
    struct Vocabulary {
        std::shared_ptr<const JsgfGrammar> grammar;
        std::map<std::string, std::string> pronunciations;
    };

    // The calling thread's reply with rc; the lock is held.
    std::int32_t Reply(std::int32_t rc, SmHandle* reply, std::unique_ptr<SmMessageRecord> record = nullptr);
    // Posts to the window when connected; the lock is not held.
    void Post(std::unique_ptr<SmMessageRecord> message);
    void StopWorker(std::unique_lock<std::mutex>& lock);
    void WorkerMain();
    // The utterance's words, as a phrase when armed and the grammar knows them.
    void Finish(std::vector<std::string> words, const std::shared_ptr<const JsgfGrammar>& grammar);
    void ReportError(std::int32_t rc);

    MicFactory microphone_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool open_ = false;
    bool connected_ = false;
    SmWindowEntry window_{};
    std::int32_t connectionId_ = 0;
    std::map<std::string, Vocabulary> vocabularies_;
    std::string enabled_;
    bool focus_ = false;
    bool micOn_ = false;
    bool armed_ = false;
    // Counts the switch-ons; the worker takes the source of the latest.
    std::int64_t micSession_ = 0;
    std::unique_ptr<MicSource> pendingSource_;
    std::int64_t nextMessageId_ = 1;
    std::map<std::int64_t, std::unique_ptr<SmMessageRecord>> posted_;
    std::map<std::thread::id, std::unique_ptr<SmMessageRecord>> replies_;
    std::map<std::thread::id, std::unique_ptr<SmMessageRecord>> received_;
    bool stop_ = false;
    std::thread worker_;
};
