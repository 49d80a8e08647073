/*
 * Turns 16-bit samples into words with PocketSphinx, held to the phrases of one grammar.
 * LookUpPronunciations reads the model's dictionary, and its result feeds UseGrammar, which gives
 * the decoder its words and search. Each utterance then runs Start, Process for each block and
 * End; started_ ties them together, so End returns nothing unless Start succeeded.
 */
#include "platform/smapi/SpeechDecoder.h"

#include <pocketsphinx.h>

#include <fstream>
#include <set>
#include <sstream>

namespace {

const std::string ModelDir = KIV_PS_MODELDIR;

} // namespace

std::map<std::string, std::string> LookUpPronunciations(const std::vector<std::string>& words)
{
    std::map<std::string, std::string> found;
    // The set removes duplicates, so comparing sizes can end the scan early: asking for "go" twice
    // wants one entry, and reading stops once it is found.
    const std::set<std::string> wanted(words.begin(), words.end());
    std::ifstream in(ModelDir + "/en-us/cmudict-en-us.dict");
    std::string line;
    while (found.size() < wanted.size() && std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        // A line "go G OW" splits at its first space into the word "go" and the pronunciation "G
        // OW".
        const std::string word = line.substr(0, space);
        if (wanted.contains(word) && !found.contains(word))
            found.emplace(word, line.substr(space + 1));
    }
    return found;
}

struct SpeechDecoder::Parts {
    cmd_ln_t* config = nullptr;
    ps_decoder_t* decoder = nullptr;
    std::set<std::string> words;
    int searches = 0;

    // Either pointer can be null here, because Make drops a half-built Parts when a step fails.
    ~Parts()
    {
        if (decoder)
            ps_free(decoder);
        if (config)
            cmd_ln_free_r(config);
    }
};

// The fixed seed makes the dither the same on each run, and the decoder's log goes to /dev/null.
std::unique_ptr<SpeechDecoder> SpeechDecoder::Make()
{
    auto parts = std::make_unique<Parts>();
    const std::string hmm = ModelDir + "/en-us/en-us";
    // Dither: synthetic speech has stretches of exact zeros, which the front end cannot take.
    parts->config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-dither", "yes", "-seed", "1", "-logfn",
                                "/dev/null", nullptr);
    if (!parts->config)
        return nullptr;
    parts->decoder = ps_init(parts->config);
    if (!parts->decoder)
        return nullptr;
    return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(std::move(parts)));
}

SpeechDecoder::SpeechDecoder(std::unique_ptr<Parts> parts) : parts_(std::move(parts))
{
}

SpeechDecoder::~SpeechDecoder()
{
    if (started_)
        ps_end_utt(parts_->decoder);
}

bool SpeechDecoder::UseGrammar(const JsgfGrammar& grammar, const std::map<std::string, std::string>& pronunciations)
{
    for (const std::string& word : grammar.Words()) {
        // Added words stay in the decoder's dictionary across grammars, and adding one again would
        // fail. The set also lets a retry after a failure carry on from the words already
        // accepted.
        if (parts_->words.contains(word))
            continue;
        const auto found = pronunciations.find(word);
        if (found == pronunciations.end() || ps_add_word(parts_->decoder, word.c_str(), found->second.c_str(), 0) < 0)
            return false;
        parts_->words.insert(word);
    }
    // A new search name each time: a search cannot be replaced while it is the current one.
    const std::string name = "g" + std::to_string(++parts_->searches);
    return ps_set_jsgf_string(parts_->decoder, name.c_str(), grammar.DecoderText().c_str()) == 0 &&
        ps_set_search(parts_->decoder, name.c_str()) == 0;
}

bool SpeechDecoder::Start()
{
    started_ = ps_start_utt(parts_->decoder) == 0;
    return started_;
}

bool SpeechDecoder::Process(std::span<const std::int16_t> samples)
{
    // The two FALSE flags ask for a full search on each block and say that the block is not the
    // whole utterance.
    return ps_process_raw(parts_->decoder, samples.data(), samples.size(), FALSE, FALSE) >= 0;
}

bool SpeechDecoder::InSpeech()
{
    return ps_get_in_speech(parts_->decoder) != 0;
}

std::vector<std::string> SpeechDecoder::End()
{
    std::vector<std::string> words;
    if (!started_)
        return words;
    // Cleared before the call, so the destructor does not end the utterance a second time even if
    // ps_end_utt fails.
    started_ = false;
    if (ps_end_utt(parts_->decoder) < 0)
        return words;
    int32 score = 0;
    const char* hypothesis = ps_get_hyp(parts_->decoder, &score);
    // The hypothesis is null when nothing was recognised, which gives an empty list; "go left"
    // gives two words.
    std::istringstream in(hypothesis ? hypothesis : "");
    std::string word;
    while (in >> word)
        words.push_back(word);
    return words;
}
