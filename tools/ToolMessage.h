#pragma once
// The one form of the data tools' error lines: the tool, the file, what is wrong with it.
#include <string>

// "tool: file: what", or "tool: what" when what already names file: the readers' texts that begin
// "file: " and the open error that ends ": file". So every line names its file once.
inline std::string ToolMessage(const std::string& tool, const std::string& file, const std::string& what)
{
    const std::string tail = ": " + file;
    const bool named = what.rfind(file + ": ", 0) == 0 ||
        (what.size() >= tail.size() && what.compare(what.size() - tail.size(), tail.size(), tail) == 0);
    return tool + ": " + (named ? what : file + ": " + what);
}
