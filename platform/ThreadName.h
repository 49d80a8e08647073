#pragma once
// A name for the calling thread, as process listings and debuggers show it (at most 15
// characters are kept).
#include <string>

void NameThisThread(const std::string& name);
