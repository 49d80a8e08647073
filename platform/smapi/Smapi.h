#pragma once
// The speech engine's entry points as the module libsmapi.so exports them (C linkage, looked up by
// name), with the records and codes the game and the module share. The engine answers most calls
// at once; what it has to say later (a connection, the focus, a recognised phrase) reaches the
// window through the entry given to SmConnect as the connection's command id with a message id,
// which SmReceiveMsg turns back into the message.
//
// A message handle stays valid on the calling thread until that thread's next call that yields one
// of the same sort: a reply until the next reply, a received message until the next receive.
#include <cstdint>

extern "C" {

typedef struct SmMessageRecord* SmHandle;

// One connection attribute: the name and a value that is an integer or a pointer.
typedef struct SmArg {
    const char* name;
    std::intptr_t value;
} SmArg;

// The window as the engine reaches it from any thread: post (context, command, message id).
typedef struct SmWindowEntry {
    void (*post)(void* context, std::int32_t command, std::int64_t messageId);
    void* context;
} SmWindowEntry;

// The tag that follows a word in the grammar: none, an integer or a text.
typedef struct SmAnnotation {
    std::int32_t type;
    std::int32_t value;
    const char* text;
} SmAnnotation;

// Return codes. 0, 4, 5 and 171 are the engine's own; the rest are this engine's.
enum {
    SM_RC_OK = 0,
    SM_RC_MIC_ALREADY_ON = 4,
    SM_RC_MIC_ALREADY_OFF = 5,
    SM_RC_FOCUS_ALREADY_HELD = 171,
    SM_RC_NOT_OPEN = 300,
    SM_RC_ALREADY_OPEN = 301,
    SM_RC_NOT_CONNECTED = 302,
    SM_RC_ALREADY_CONNECTED = 303,
    SM_RC_BAD_ARGUMENT = 304,
    SM_RC_VERSION_MISMATCH = 305,
    SM_RC_GRAMMAR_UNREADABLE = 306,
    SM_RC_GRAMMAR_INVALID = 307,
    SM_RC_WORD_NOT_IN_DICTIONARY = 308,
    SM_RC_VOCAB_UNKNOWN = 309,
    SM_RC_NO_MICROPHONE = 310,
    SM_RC_NO_FOCUS = 311,
    SM_RC_DECODER_FAILED = 312,
    SM_RC_NO_MESSAGE = 313,
    SM_RC_WRONG_MESSAGE = 314,
    SM_RC_NOT_SUPPORTED = 315,
};

// Message types.
enum {
    SM_MSG_REPORT_ENGINE_ERROR = 113,
    SM_MSG_FOCUS_GRANTED = 115,
    SM_MSG_CONNECT_REPLY = 124,
    SM_MSG_RECOGNIZED_PHRASE = 175,
    // Replies to the synchronous calls.
    SM_MSG_REPLY = 1,
};

// Annotation types.
enum { SM_ANNOTATION_NONE = 0, SM_ANNOTATION_INTEGER = 2, SM_ANNOTATION_TEXT = 4 };

// Severities of an engine error report.
enum { SM_SEVERITY_INFO = 0, SM_SEVERITY_WARNING = 1, SM_SEVERITY_ERROR = 2, SM_SEVERITY_TERMINAL = 3 };

std::int32_t SmApiVersionCheck(const char* version);
std::int32_t SmClose(void);
std::int32_t SmConnect(std::int32_t count, const SmArg* attributes, SmHandle* reply);
std::int32_t SmDefineGrammar(const char* vocabulary, const char* path, std::int32_t flags, SmHandle* reply);
std::int32_t SmDisableVocab(const char* vocabulary, SmHandle* reply);
std::int32_t SmDisconnect(std::int32_t count, const SmArg* attributes, SmHandle* reply);
std::int32_t SmEnableVocab(const char* vocabulary, SmHandle* reply);
std::int32_t SmEventNotify(std::int32_t event, std::int32_t on, SmHandle* reply);
std::int32_t SmGetAnnotations(SmHandle message, std::uint32_t* count, const SmAnnotation** annotations);
std::int32_t SmGetEnrollId(SmHandle message, const char** id);
std::int32_t SmGetEnrollIds(SmHandle message, std::uint32_t* count, const char* const** ids);
std::int32_t SmGetFirmWords(SmHandle message, std::uint32_t* count, const char* const** words);
std::int32_t SmGetItemValue(SmHandle message, const char* item, std::intptr_t* value);
std::int32_t SmGetMsgType(SmHandle message, std::int32_t* type);
std::int32_t SmGetPhraseState(SmHandle message, std::uint32_t* state);
std::int32_t SmGetRc(SmHandle message, std::int32_t* rc);
std::int32_t SmGetSeverity(SmHandle message, std::int32_t* severity);
std::int32_t SmGetTask(SmHandle message, const char** task);
std::int32_t SmGetUserId(SmHandle message, const char** user);
std::int32_t SmGetUserIds(SmHandle message, std::uint32_t* count, const char* const** users);
std::int32_t SmGetVocabList(SmHandle message, std::uint32_t* count, const char* const** vocabularies);
std::int32_t SmMicOff(SmHandle* reply);
std::int32_t SmMicOn(SmHandle* reply);
std::int32_t SmOpen(std::int32_t count, const char* const* arguments);
std::int32_t SmQuery(const char* item, SmHandle* reply);
std::int32_t SmQueryEnrollIds(const char* user, SmHandle* reply);
std::int32_t SmQueryUsers(SmHandle* reply);
std::int32_t SmQueryVocabs(SmHandle* reply);
std::int32_t SmReceiveMsg(std::int64_t messageId, SmHandle* message);
std::int32_t SmRecognizeNextWord(SmHandle* reply);
std::int32_t SmReleaseFocus(SmHandle* reply);
std::int32_t SmRequestFocus(SmHandle* reply);
const char* SmReturnRcDescription(std::int32_t rc);
std::int32_t SmSet(const char* item, std::intptr_t value, SmHandle* reply);

} // extern "C"
