// The module's entry points: each forwards to the process's one engine, or reads a message handle.
#include "platform/smapi/SmapiEngine.h"

#include <cstring>

namespace {

// Gives C callers a speech API over a single engine object. Calls that act on the engine go
// through Engine(), which builds the object on first use, while the message getters read just the
// record behind the handle they are given and take no lock. A caller makes a request and gets a
// reply handle, or fetches a posted message by its id with SmReceiveMsg, then reads the type and
// rc and goes on to the getters that fit that type. Those getters test their arguments first and
// the type second, and write their outputs only on success.
SmapiEngine& Engine()
{
    // The first caller constructs the engine, and C++ makes other threads arriving meanwhile wait
    // for that. Its destructor runs at normal exit and ends the worker.
    static SmapiEngine engine;
    return engine;
}

// C linkage keeps the names unmangled, so a client can look them up by name; the visibility
// attribute keeps them exported even when the build hides symbols by default.
#define KIV_SMAPI_EXPORT extern "C" __attribute__((visibility("default")))

} // namespace

KIV_SMAPI_EXPORT std::int32_t SmApiVersionCheck(const char* version)
{
    // Compares two characters, so any "4." version passes: "4.0" is accepted, while "40", "5.1"
    // and null give a mismatch.
    return version && std::strncmp(version, "4.", 2) == 0 ? SM_RC_OK : SM_RC_VERSION_MISMATCH;
}

// Both arguments are ignored; the engine opens the same way whatever is passed.
KIV_SMAPI_EXPORT std::int32_t SmOpen(std::int32_t, const char* const*)
{
    return Engine().Open();
}

KIV_SMAPI_EXPORT std::int32_t SmClose(void)
{
    return Engine().Close();
}

KIV_SMAPI_EXPORT std::int32_t SmConnect(std::int32_t count, const SmArg* attributes, SmHandle* reply)
{
    return Engine().Connect(count, attributes, reply);
}

KIV_SMAPI_EXPORT std::int32_t SmDisconnect(std::int32_t, const SmArg*, SmHandle* reply)
{
    return Engine().Disconnect(reply);
}

// The third argument is ignored; the engine receives just the name and the path.
KIV_SMAPI_EXPORT std::int32_t SmDefineGrammar(const char* vocabulary, const char* path, std::int32_t, SmHandle* reply)
{
    return Engine().DefineGrammar(vocabulary, path, reply);
}

KIV_SMAPI_EXPORT std::int32_t SmEnableVocab(const char* vocabulary, SmHandle* reply)
{
    return Engine().EnableVocab(vocabulary, reply);
}

KIV_SMAPI_EXPORT std::int32_t SmDisableVocab(const char* vocabulary, SmHandle* reply)
{
    return Engine().DisableVocab(vocabulary, reply);
}

KIV_SMAPI_EXPORT std::int32_t SmQueryVocabs(SmHandle* reply)
{
    return Engine().QueryVocabs(reply);
}

KIV_SMAPI_EXPORT std::int32_t SmQueryUsers(SmHandle* reply)
{
    return Engine().QueryUsers(reply);
}

// Goes through Refuse instead of returning the code directly, so that the caller gets a reply
// carrying the same rc.
KIV_SMAPI_EXPORT std::int32_t SmQueryEnrollIds(const char*, SmHandle* reply)
{
    return Engine().Refuse(SM_RC_NOT_SUPPORTED, reply);
}

KIV_SMAPI_EXPORT std::int32_t SmQuery(const char*, SmHandle* reply)
{
    return Engine().Refuse(SM_RC_NOT_SUPPORTED, reply);
}

#ifndef KIV_SMAPI_LEAVE_OUT_SmSet
// A build that defines KIV_SMAPI_LEAVE_OUT_SmSet has no such symbol, so looking it up by name
// fails there.
KIV_SMAPI_EXPORT std::int32_t SmSet(const char*, std::intptr_t, SmHandle* reply)
{
    return Engine().Refuse(SM_RC_NOT_SUPPORTED, reply);
}
#endif

KIV_SMAPI_EXPORT std::int32_t SmEventNotify(std::int32_t, std::int32_t, SmHandle* reply)
{
    return Engine().Refuse(SM_RC_NOT_SUPPORTED, reply);
}

KIV_SMAPI_EXPORT std::int32_t SmRequestFocus(SmHandle* reply)
{
    return Engine().RequestFocus(reply);
}

KIV_SMAPI_EXPORT std::int32_t SmReleaseFocus(SmHandle* reply)
{
    return Engine().ReleaseFocus(reply);
}

KIV_SMAPI_EXPORT std::int32_t SmMicOn(SmHandle* reply)
{
    return Engine().MicOn(reply);
}

KIV_SMAPI_EXPORT std::int32_t SmMicOff(SmHandle* reply)
{
    return Engine().MicOff(reply);
}

KIV_SMAPI_EXPORT std::int32_t SmRecognizeNextWord(SmHandle* reply)
{
    return Engine().RecognizeNextWord(reply);
}

KIV_SMAPI_EXPORT std::int32_t SmReceiveMsg(std::int64_t messageId, SmHandle* message)
{
    return Engine().ReceiveMsg(messageId, message);
}

KIV_SMAPI_EXPORT const char* SmReturnRcDescription(std::int32_t rc)
{
    // Describe is static, so asking for a description does not construct the engine.
    return SmapiEngine::Describe(rc);
}

// ---- reading a message ----

KIV_SMAPI_EXPORT std::int32_t SmGetMsgType(SmHandle message, std::int32_t* type)
{
    if (!message || !type)
        return SM_RC_BAD_ARGUMENT;
    *type = message->type;
    return SM_RC_OK;
}

KIV_SMAPI_EXPORT std::int32_t SmGetRc(SmHandle message, std::int32_t* rc)
{
    if (!message || !rc)
        return SM_RC_BAD_ARGUMENT;
    *rc = message->rc;
    return SM_RC_OK;
}

KIV_SMAPI_EXPORT std::int32_t SmGetSeverity(SmHandle message, std::int32_t* severity)
{
    if (!message || !severity)
        return SM_RC_BAD_ARGUMENT;
    // Each record starts out with SM_SEVERITY_INFO, so without this test a caller could take that
    // default for a reported severity.
    if (message->type != SM_MSG_REPORT_ENGINE_ERROR)
        return SM_RC_WRONG_MESSAGE;
    *severity = message->severity;
    return SM_RC_OK;
}

// Hands out pointers into the record itself, not copies: they last as long as the record does, and
// the caller must not free them. With no words the count is 0 and the array pointer may be null,
// so go by the count.
KIV_SMAPI_EXPORT std::int32_t SmGetFirmWords(SmHandle message, std::uint32_t* count, const char* const** words)
{
    if (!message || !count || !words)
        return SM_RC_BAD_ARGUMENT;
    if (message->type != SM_MSG_RECOGNIZED_PHRASE)
        return SM_RC_WRONG_MESSAGE;
    *count = static_cast<std::uint32_t>(message->wordTexts.size());
    *words = message->wordTexts.data();
    return SM_RC_OK;
}

KIV_SMAPI_EXPORT std::int32_t SmGetPhraseState(SmHandle message, std::uint32_t* state)
{
    if (!message || !state)
        return SM_RC_BAD_ARGUMENT;
    if (message->type != SM_MSG_RECOGNIZED_PHRASE)
        return SM_RC_WRONG_MESSAGE;
    *state = message->phraseState;
    return SM_RC_OK;
}

// The array belongs to the record, as with SmGetFirmWords, and must not be used after the record
// is gone.
KIV_SMAPI_EXPORT std::int32_t SmGetAnnotations(SmHandle message, std::uint32_t* count, const SmAnnotation** annotations)
{
    if (!message || !count || !annotations)
        return SM_RC_BAD_ARGUMENT;
    if (message->type != SM_MSG_RECOGNIZED_PHRASE)
        return SM_RC_WRONG_MESSAGE;
    *count = static_cast<std::uint32_t>(message->annotations.size());
    *annotations = message->annotations.data();
    return SM_RC_OK;
}

// Does not test the message type: a record without a list gives SM_RC_OK and a count of 0. The
// list holds vocabularies or users depending on the query, so the caller has to know which reply
// it is reading.
KIV_SMAPI_EXPORT std::int32_t SmGetVocabList(SmHandle message, std::uint32_t* count, const char* const** vocabularies)
{
    if (!message || !count || !vocabularies)
        return SM_RC_BAD_ARGUMENT;
    *count = static_cast<std::uint32_t>(message->listTexts.size());
    *vocabularies = message->listTexts.data();
    return SM_RC_OK;
}

KIV_SMAPI_EXPORT std::int32_t SmGetUserIds(SmHandle message, std::uint32_t* count, const char* const** users)
{
    return SmGetVocabList(message, count, users);
}

KIV_SMAPI_EXPORT std::int32_t SmGetUserId(SmHandle message, const char** user)
{
    if (!message || !user)
        return SM_RC_BAD_ARGUMENT;
    // Gives the first entry alone. An empty list is answered as a wrong message, which also keeps
    // front() from being called on an empty vector.
    if (message->listTexts.empty())
        return SM_RC_WRONG_MESSAGE;
    *user = message->listTexts.front();
    return SM_RC_OK;
}

// This getter and the ones below refuse without looking at their arguments, and leave the outputs
// unwritten.
KIV_SMAPI_EXPORT std::int32_t SmGetEnrollId(SmHandle, const char**)
{
    return SM_RC_NOT_SUPPORTED;
}

KIV_SMAPI_EXPORT std::int32_t SmGetEnrollIds(SmHandle, std::uint32_t*, const char* const**)
{
    return SM_RC_NOT_SUPPORTED;
}

KIV_SMAPI_EXPORT std::int32_t SmGetItemValue(SmHandle, const char*, std::intptr_t*)
{
    return SM_RC_NOT_SUPPORTED;
}

KIV_SMAPI_EXPORT std::int32_t SmGetTask(SmHandle, const char**)
{
    return SM_RC_NOT_SUPPORTED;
}
