#pragma once
// The one place where a data name becomes an operating-system path. Data names keep the
// spelling they are written with, '\' separators included; every open of a data file (archives,
// disk streams, ini files, directory lists, images, saves, recordings) passes its name through
// here.
//
// Search order for a name:
//  1. Every '\' becomes '/'.
//  2. When the mapped path exists exactly as written, it is the answer.
//  3. Otherwise each component is looked up, from the root for an absolute path and from the
//     working directory for a relative one, in the listing of the directory reached so far:
//     a name spelled exactly wins, else the first name (in byte order) equal to it regardless of
//     ASCII case. "." and ".." pass unchanged.
//  4. A component found nowhere ends the search: it and the components after it are kept as
//     written (mapped), so a read fails on that path and a write creates the file there.
// Directory listings are cached under a lock (the loading, game and AI threads all open files).
// A listing is read again only when its directory's modification time has changed, or while that
// time is too young to vouch for it: read within one time step (2 s, the coarsest file-system
// clock) of the change, a second change may have left the same time. NotifyFileCreated adds a
// file the program created to its directory's listing without reading it again; such a listing
// is read again at most once a step while the program keeps writing there. A resolved path that
// no longer exists is resolved again from fresh listings.
#include <string>

// The OS path to read dataName from: the existing file under any case, or the mapped path when
// nothing matches.
std::string ResolveForRead(const std::string& dataName);
// The OS path to write dataName to: a file existing under another case is that file, so it is
// overwritten rather than doubled; otherwise the name in the resolved directory.
std::string ResolveForWrite(const std::string& dataName);
// Call after creating osPath (screenshots, saves, recordings, preferences, extracted files).
void NotifyFileCreated(const std::string& osPath);

// Which of the two a data name means when an archive that loose files may hide holds a member of
// its name: the loose file when the disk open of that very name finds one (ResolveForRead names
// a regular file: in any case, with the name's folders), else the member. A file of the member's
// name in another folder hides nothing, since the open would not find it.
bool LooseFileHidesMember(const std::string& dataName);
