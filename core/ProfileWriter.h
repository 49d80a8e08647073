#pragma once
// Writing values into sectioned text files ("preferences.ini", level files) in place, the way the
// settings menus and the level editor change them: one rewrite applies every edit.
//
// A section header is a line whose first non-blank character is '[' and whose name runs to the
// next ']'; a section's lines run to the next line that starts with '['. A key line is a line of
// the section whose text before its first '=' is the key. Names match in any ASCII case and
// without the blanks and tabs around them; the first match counts.
// - A key line found gets the new value: what follows its '=' and the blanks after it is replaced.
// - A key missing from its section is added after the section's last non-blank line.
// - A section missing from the file is added at its end, after a blank line unless the file is
//   empty or ends in one.
// Every other byte stays as it was. Added lines end as the file's first line does (CR LF in a file
// without one).
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct ProfileEdit {
    std::string section;
    std::string key;
    std::string value;
};

// Whether an edit can be written without changing the file's other lines: section and key not
// empty, without a line break, without blanks or tabs at either end; no ']' in the section; no
// '=' in the key, nor a '[' at its start; no line break in the value.
bool IsWritableEdit(const ProfileEdit& edit);

// The text with the edits applied in order; none when an edit is not writable.
std::optional<std::string> ApplyProfileEdits(std::string_view text, std::span<const ProfileEdit> edits);

// Applies the edits to the file dataName (made when missing) through a write-then-rename, so a
// failed write leaves the old file whole. Returns whether it wrote: false for an edit that is not
// writable, a file that exists but cannot be read, or a failed write.
bool WriteProfileStrings(const std::string& dataName, std::span<const ProfileEdit> edits);
