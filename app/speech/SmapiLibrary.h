/*
 * Builds a late-bound call table from one macro list, which expands here to the typed pointers and
 * in the source file to the names and look-ups. A call runs from a forwarder, past the bound flag,
 * to the pointer of the same name, so Load has to succeed before the engine is reached. The
 * forwarders are listed by hand further down: a new entry needs a line there as well as in the
 * list. The library object owns the module that its pointers lead into.
 */
#pragma once
// The speech engine's module bound at run time: its folder comes from the engine's registry key,
// its 34 entry points are looked up by name in table order, and a module lacking any of them is
// let go again. Each forwarder answers 999 (not installed) while nothing is bound. Tests give a
// scripted table instead of a module.
#include "platform/smapi/Smapi.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

// Only declared here, which is why the constructors and the destructor are defined in the source
// file: unique_ptr needs the full type to delete the module.
class SharedLibrary;

// Every entry point, in look-up order.
#define KIV_SMAPI_ENTRIES(X)                                                                                           \
    X(SmApiVersionCheck)                                                                                               \
    X(SmClose)                                                                                                         \
    X(SmConnect)                                                                                                       \
    X(SmDefineGrammar)                                                                                                 \
    X(SmDisableVocab)                                                                                                  \
    X(SmDisconnect)                                                                                                    \
    X(SmEnableVocab)                                                                                                   \
    X(SmEventNotify)                                                                                                   \
    X(SmGetAnnotations)                                                                                                \
    X(SmGetEnrollId)                                                                                                   \
    X(SmGetEnrollIds)                                                                                                  \
    X(SmGetFirmWords)                                                                                                  \
    X(SmGetItemValue)                                                                                                  \
    X(SmGetMsgType)                                                                                                    \
    X(SmGetPhraseState)                                                                                                \
    X(SmGetRc)                                                                                                         \
    X(SmGetSeverity)                                                                                                   \
    X(SmGetTask)                                                                                                       \
    X(SmGetUserId)                                                                                                     \
    X(SmGetUserIds)                                                                                                    \
    X(SmGetVocabList)                                                                                                  \
    X(SmMicOff)                                                                                                        \
    X(SmMicOn)                                                                                                         \
    X(SmOpen)                                                                                                          \
    X(SmQuery)                                                                                                         \
    X(SmQueryEnrollIds)                                                                                                \
    X(SmQueryUsers)                                                                                                    \
    X(SmQueryVocabs)                                                                                                   \
    X(SmReceiveMsg)                                                                                                    \
    X(SmRecognizeNextWord)                                                                                             \
    X(SmReleaseFocus)                                                                                                  \
    X(SmRequestFocus)                                                                                                  \
    X(SmReturnRcDescription)                                                                                           \
    X(SmSet)

// One pointer for each name in the list, null until filled. A default-made table is therefore the
// unbound state, and Unload assigns one to reset.
struct SmapiEntries {
// The type comes from the function's declaration in Smapi.h, so a changed signature there reaches
// the table and the calls by itself. The leading :: picks the global function rather than the
// field of the same name. Inside decltype the function is not really used, so nothing has to link
// against it.
#define KIV_SMAPI_FIELD(name) decltype(&::name) name = nullptr;
    KIV_SMAPI_ENTRIES(KIV_SMAPI_FIELD)
#undef KIV_SMAPI_FIELD
};

// Has two modes, fixed at construction: a real module found by Load, or a scripted table. The
// forwarders treat both alike, since they look only at bound_ and entries_. Nothing here locks, so
// Load and Unload must not run while another thread is inside a forwarder.
class SmapiLibrary {
public:
    // Load opens this key in the registry file it is given and reads the module's folder from it.
    static constexpr const char* EngineKey = "HKLM\\SOFTWARE\\IBM\\VoiceType\\Engine\\Directories";
    static constexpr const char* VersionKey = "HKLM\\SOFTWARE\\IBM\\VoiceType\\Install\\Version";
    // Stands in for the engine's return code while nothing is bound, so callers can handle a
    // missing engine like any other failed call.
    static constexpr std::int32_t NotInstalled = 999;
    static constexpr const char* NotInstalledText = "IBM VoiceType not installed";
    // The size has to match the macro list: a longer list fails to compile, while a shorter one
    // would leave null names at the end.
    static const std::array<const char*, 34> EntryNames;

    // Binds nothing until Load.
    SmapiLibrary();
    // A scripted table: Load keeps it, Unload drops it.
    explicit SmapiLibrary(const SmapiEntries& scripted);
    // Unloads the module, so no pointer taken from it may be used after this object is gone.
    ~SmapiLibrary();
    // The module has one owner. A copied table would keep pointers into a module that the other
    // object may already have let go.
    SmapiLibrary(const SmapiLibrary&) = delete;
    SmapiLibrary& operator=(const SmapiLibrary&) = delete;

    // The engine key of the registry file ("Bin", empty when missing) + "\smapi.dll", loaded and
    // looked up. True when bound with every entry point.
    bool Load(const std::string& registryFile);
    // Can be called repeatedly and without a Load before it; afterwards the forwarders answer
    // NotInstalled again.
    void Unload();
    // Tells that the table may be called, not that a module is open: a scripted table counts too,
    // once Load has run.
    bool Loaded() const { return bound_; }

// Arguments are deduced and passed by value, then converted to the entry's own parameter types. A
// null pointer argument must be written nullptr, because a plain 0 would be deduced as int and not
// convert. Only bound_ is tested, not the single pointer, so a scripted table must fill every
// entry that the test will call.
#define KIV_SMAPI_FORWARDER(name)                                                                                      \
    template <class... Args> std::int32_t name(Args... args) const                                                     \
    {                                                                                                                  \
        return bound_ ? entries_.name(args...) : NotInstalled;                                                         \
    }
    // SmReturnRcDescription is left out of these lines because it answers with text rather than a
    // code; it has its own method below.
    KIV_SMAPI_FORWARDER(SmApiVersionCheck)
    KIV_SMAPI_FORWARDER(SmClose)
    KIV_SMAPI_FORWARDER(SmConnect)
    KIV_SMAPI_FORWARDER(SmDefineGrammar)
    KIV_SMAPI_FORWARDER(SmDisableVocab)
    KIV_SMAPI_FORWARDER(SmDisconnect)
    KIV_SMAPI_FORWARDER(SmEnableVocab)
    KIV_SMAPI_FORWARDER(SmEventNotify)
    KIV_SMAPI_FORWARDER(SmGetAnnotations)
    KIV_SMAPI_FORWARDER(SmGetEnrollId)
    KIV_SMAPI_FORWARDER(SmGetEnrollIds)
    KIV_SMAPI_FORWARDER(SmGetFirmWords)
    KIV_SMAPI_FORWARDER(SmGetItemValue)
    KIV_SMAPI_FORWARDER(SmGetMsgType)
    KIV_SMAPI_FORWARDER(SmGetPhraseState)
    KIV_SMAPI_FORWARDER(SmGetRc)
    KIV_SMAPI_FORWARDER(SmGetSeverity)
    KIV_SMAPI_FORWARDER(SmGetTask)
    KIV_SMAPI_FORWARDER(SmGetUserId)
    KIV_SMAPI_FORWARDER(SmGetUserIds)
    KIV_SMAPI_FORWARDER(SmGetVocabList)
    KIV_SMAPI_FORWARDER(SmMicOff)
    KIV_SMAPI_FORWARDER(SmMicOn)
    KIV_SMAPI_FORWARDER(SmOpen)
    KIV_SMAPI_FORWARDER(SmQuery)
    KIV_SMAPI_FORWARDER(SmQueryEnrollIds)
    KIV_SMAPI_FORWARDER(SmQueryUsers)
    KIV_SMAPI_FORWARDER(SmQueryVocabs)
    KIV_SMAPI_FORWARDER(SmReceiveMsg)
    KIV_SMAPI_FORWARDER(SmRecognizeNextWord)
    KIV_SMAPI_FORWARDER(SmReleaseFocus)
    KIV_SMAPI_FORWARDER(SmRequestFocus)
    KIV_SMAPI_FORWARDER(SmSet)
#undef KIV_SMAPI_FORWARDER
    // NotInstalledText while nothing is bound or for 999, else the engine's text.
    std::string SmReturnRcDescription(std::int32_t rc) const;

private:
    // Must stay open for as long as entries_ holds pointers into it; null with a scripted table.
    std::unique_ptr<SharedLibrary> module_;
    // Filled as a whole by Load or by the scripted constructor, never entry by entry.
    SmapiEntries entries_;
    // Set only by the scripted constructor; it keeps Load away from the registry and lets Unload
    // keep the table.
    bool scripted_ = false;
    // The one flag the forwarders test. Load sets it last, after the table is complete, and Unload
    // clears it first.
    bool bound_ = false;
};
