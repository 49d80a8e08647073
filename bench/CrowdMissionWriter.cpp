// kiv_crowd_mission N FOLDER: the crowd mission of N soldiers written over FOLDER's Demo.KAI. FOLDER
// is a copy of the run folder, played as the demo is (`kiv Demo.lev`).
#include "CrowdMission.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kiv_crowd_mission SOLDIERS FOLDER\n");
        return 2;
    }
    std::size_t count = 0;
    try {
        count = std::stoul(argv[1]);
    } catch (const std::exception&) {
        std::fprintf(stderr, "not a count of soldiers: %s\n", argv[1]);
        return 2;
    }
    const std::string path = std::string(argv[2]) + "/Demo.KAI";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << crowd::MissionText(count);
    out.close();
    if (!out) {
        std::fprintf(stderr, "can't write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
