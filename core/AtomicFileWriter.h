#pragma once
// Writing a whole file so that readers and a failed write never see it half made: the bytes go
// to a new file beside the target, which replaces the target only once every byte is written.
// The target name passes through the path resolver, so a file existing under another case is the
// one replaced. The replacement is a rename, so a link standing at the target is replaced itself,
// never written through; the new file is created exclusively, so no link is followed there either.
#include <functional>
#include <iosfwd>
#include <string>

// Calls write with a stream to a temporary file beside dataName's target, then puts that file in
// the target's place and tells the resolver. Returns the OS path written. When write throws, or
// the file cannot be made, written or renamed, the temporary file is removed, the old file is left
// whole, and the error passes on (a KivError beginning with dataName for the file's own failures).
// An existing target's permissions are kept. After the rename, temporary files of the same target
// that an earlier write left when it was killed are removed.
std::string WriteFileAtomically(const std::string& dataName, const std::function<void(std::ostream&)>& write);
