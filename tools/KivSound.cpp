// kivsound: the demo game's sounds.
//   kivsound demo OUTDIR    writes the demo sounds under OUTDIR (wav/ and cdaudio/)
//   kivsound check DATADIR  fails, listing them, when a data file names a sound the demo lacks
#include "tools/DemoSounds.h"
#include "tools/ToolMessage.h"

#include <cstdio>
#include <exception>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: kivsound demo OUTDIR\n"
                 "       kivsound check DATADIR\n");
    return 2;
}

int Check(const std::string& folder)
{
    const auto missing = MissingDemoSounds(folder);
    for (const SoundReference& reference : missing)
        std::fprintf(stderr, "kivsound: %s: names %s, which the demo sounds lack\n", reference.file.c_str(),
                     reference.name.c_str());
    return missing.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    const std::string command = argv[1];
    try {
        if (command == "demo") {
            WriteDemoSounds(argv[2]);
            return 0;
        }
        if (command == "check")
            return Check(argv[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", ToolMessage("kivsound", argv[2], e.what()).c_str());
        return 1;
    }
    return Usage();
}
