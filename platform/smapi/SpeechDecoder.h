#pragma once
// PocketSphinx behind a small face of our own (its headers stay in SpeechDecoder.cpp: they define
// int32, TRUE and FALSE). The decoder runs on the US English model with a dictionary of only the
// grammar's words, so it starts in milliseconds; it belongs to the engine's worker thread.
#include "platform/smapi/JsgfGrammar.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The first pronunciation of each of the words (lower case) in the model's dictionary; the words
// it lacks are left out. Empty when the dictionary cannot be read.
std::map<std::string, std::string> LookUpPronunciations(const std::vector<std::string>& words);

class SpeechDecoder {
public:
    // Null when the model cannot be loaded.
    static std::unique_ptr<SpeechDecoder> Make();
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder&) = delete;
    SpeechDecoder& operator=(const SpeechDecoder&) = delete;

    // The grammar's words with their pronunciations, then the grammar as the search; false when
    // the decoder refuses either.
    bool UseGrammar(const JsgfGrammar& grammar, const std::map<std::string, std::string>& pronunciations);
    bool Start();
    bool Process(std::span<const std::int16_t> samples);
    bool InSpeech();
    // Ends the utterance: the words heard, empty when none.
    std::vector<std::string> End();

private:
    struct Parts;
    explicit SpeechDecoder(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
    bool started_ = false;
};
