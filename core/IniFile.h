#pragma once
// The reader of every text data file: sections of key=value lines held whole in memory, opened by a
// name string that may carry arguments. Placeholders "%argN" (any case) in the text take argument N,
// or its default from the file's [ArgDefaults] section. A file that begins with '^' and a non-zero
// key byte is stored XORed with that key after a three-byte header.
//
// The grammar is loose on purpose, and data files rely on it:
// - a section name is recognised after any '[' in the text (also at text position 1), so a header
//   behind a ';' still counts; there is no comment syntax;
// - a key must start its line (an indented key is not found); a line whose key merely starts with
//   the one asked for ("Speed_Max=" when asking for "Speed") ends the search for it;
// - names match regardless of ASCII case and must not run on into a letter or digit;
// - a value starts after the '=', past blanks and 0x08 bytes (not tabs), ends at the line end and
//   loses its trailing blanks.
//
// The places where a section name may stand are indexed once the text is read, so a look-up does
// not scan the text before its section; so are the lines of long sections (a HUD list's) by the
// word they start with, so a look-up there does not read the lines before its key either. Look-ups
// keep no other state.
#include "core/Vertex3.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class Archive;
class InputStream;

class IniFile {
public:
    // Opens a file on disk. With plainName clear, the name string is split into arguments and
    // argument 0 is the file name; with it set, the whole string is the file name and there are
    // no arguments. Never throws: a file that cannot be opened or read leaves the reader empty.
    explicit IniFile(const std::string& nameString, bool plainName = false);
    // As above, reading argument 0 from the archive (or its chain) when it holds it, else from disk.
    IniFile(const std::string& nameString, Archive* archive, bool plainName = false);
    // Reads the text from an open stream; the argument string's tokens become arguments 1, 2, ...
    // Errors of reading are let through.
    IniFile(InputStream& stream, const std::string& arguments);

    // Whether a file was opened and read; an empty file is loaded, a missing one is not.
    bool IsLoaded() const { return loaded_; }
    // Argument 0 of the name string; empty for a plain name or a stream.
    const std::string& GetFileName() const { return fileName_; }

    // The most characters of a value that GetString gives; the rest of a longer one is not read.
    static constexpr std::size_t ValueLimit = 511;

    // The value, at most ValueLimit characters, into out; returns its length. Without the section or the
    // key, out becomes the default and the result is 0.
    int GetString(std::string_view section, std::string_view key, std::string& out,
                  std::string_view defaultValue) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view defaultValue = {}) const;
    // The whole value however long (the registry's install directory); none without the section or
    // the key.
    std::optional<std::string> FindString(std::string_view section, std::string_view key) const;
    // Whether the text names the section, found as the getters find it.
    bool HasSection(std::string_view section) const;
    // Base 10 with leading white space and a sign; saturates to the 32-bit range; 0 without digits.
    std::int32_t GetInt(std::string_view section, std::string_view key, std::int32_t defaultValue) const;
    // A decimal number as "%f" reads it (no inf, nan or hex forms); the default when none parses.
    float GetFloat(std::string_view section, std::string_view key, float defaultValue) const;
    // False when the value starts with '0', 'F', 'N', 'f' or 'n'; true otherwise, empty included.
    bool GetBool(std::string_view section, std::string_view key, bool defaultValue) const;
    // Up to three numbers separated by white space; components not given keep the default's.
    Vertex3 GetVector(std::string_view section, std::string_view key, const Vertex3& defaultValue) const;

    // Splits a name string into tokens: blanks and tabs separate them; '"' or '\'' open a token that
    // keeps blanks and ends at the same quote character.
    static std::vector<std::string> SplitArguments(std::string_view nameString);
    // The decimal number "%f" reads at pos, past white space (no inf, nan or hex forms; too large
    // a number is the largest float): advances pos past it; false, pos unchanged, when none is there.
    static bool ScanFloat(std::string_view text, std::size_t& pos, float& out);

private:
    // A place in the text by the hash of the run of letters and digits there (ignoring case).
    struct SectionStart {
        std::uint64_t wordHash;
        std::size_t position;
    };

    void Open(const std::string& nameString, Archive* archive, bool plainName);
    void ReadAll(InputStream& stream);
    void Unscramble();
    void SubstituteArguments();
    void IndexSections();

    // The section cursor: the position just after the first place that names the section, or npos.
    std::size_t FindSection(std::string_view section) const;
    // The position of key's '=' in the lines from cursor (a section cursor) to the next line that
    // starts with '[', or npos.
    std::size_t FindKey(std::size_t cursor, std::string_view key) const;
    // The run of lines from begin (0 or a line that starts with '[') to end (the next such line or
    // the text's end), of that many lines after its first, when there are enough to be indexed.
    void IndexLines(std::size_t begin, std::size_t end, std::size_t lines);
    // The raw value of key in section (from the '=' on, past the value skip), or npos.
    std::size_t FindValue(std::string_view section, std::string_view key) const;
    // The value cut to limit characters, at the line end and of trailing blanks; none when absent.
    std::optional<std::string_view> TakeValue(std::string_view section, std::string_view key, std::size_t limit) const;

    std::string text_;
    // Every place a section name may start, ordered by the hash of the run of letters and digits
    // there (ignoring case), then by position.
    std::vector<SectionStart> sectionStarts_;
    // Of each run of at least IndexedLines lines from 0 or a line that starts with '[' to the next
    // such line: where it begins and ends and its lines' starts in keyLines_, which holds them
    // ordered by the hash of the word each line starts with, then by position.
    struct KeyBlock {
        std::size_t begin;
        std::size_t end;
        std::size_t first;
        std::size_t count;
    };
    static constexpr std::size_t IndexedLines = 64;
    std::vector<KeyBlock> keyBlocks_;
    std::vector<SectionStart> keyLines_;
    std::string fileName_;
    // Argument 0 is the file name (empty for a stream), then the given arguments.
    std::vector<std::string> arguments_;
    bool loaded_ = false;
};
