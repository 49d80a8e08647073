#pragma once
// HUD file text: a list screen named root whose one entry, at (0.1, 0.2), is the section "Item"
// with the keys given.
#include <string>

inline std::string InList(const std::string& item, const std::string& root = "Screen")
{
    return "[" + root + "]\nType=List\nNum=1\n1=Item\nX1=0.1\nY1=0.2\n[Item]\n" + item;
}
