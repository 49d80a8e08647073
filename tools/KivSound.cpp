// kivsound: the demo game's sounds.
//   kivsound demo OUTDIR    writes the demo sounds under OUTDIR (wav/ and cdaudio/)
//   kivsound check DATADIR [RUNDIR]
//                           fails, listing them, when a data file names a sound the demo lacks,
//                           or with RUNDIR, a sound that is no file of that run folder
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
                 "       kivsound check DATADIR [RUNDIR]\n");
    return 2;
}

int Check(const std::string& folder, const char* runFolder)
{
    const auto missing = runFolder ? MissingRunSounds(folder, runFolder) : MissingDemoSounds(folder);
    const std::string lacking = runFolder ? std::string("the run folder ") + runFolder : "the demo sounds";
    for (const SoundReference& reference : missing)
        std::fprintf(stderr, "kivsound: %s: names %s, which %s lack%s\n", reference.file.c_str(),
                     reference.name.c_str(), lacking.c_str(), runFolder ? "s" : "");
    return missing.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && !(argc == 4 && std::string(argv[1]) == "check"))
        return Usage();
    const std::string command = argv[1];
    try {
        if (command == "demo") {
            WriteDemoSounds(argv[2]);
            return 0;
        }
        if (command == "check")
            return Check(argv[2], argc == 4 ? argv[3] : nullptr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", ToolMessage("kivsound", argv[2], e.what()).c_str());
        return 1;
    }
    return Usage();
}
