// kivroom: prints room files and writes the demo game's rooms.
//   kivroom dump FILE     the room's dump, then the dump of each of its parts
//   kivroom demo OUTDIR   the demo rooms and models into OUTDIR and their textures into OUTDIR/tga
#include "core/TypeRegistry.h"
#include "tools/DemoRooms.h"
#include "tools/RoomFiles.h"
#include "tools/ToolMessage.h"
#include "world/RoomTemplate.h"

#include <cstdio>
#include <exception>
#include <iostream>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: kivroom dump FILE\n"
                 "       kivroom demo OUTDIR\n");
    return 2;
}

int Dump(const std::string& path)
{
    TypeRegistry registry;
    RegisterRoomFileTypes(registry);
    const auto room = ReadRoomFile(path, registry);
    DumpRoomFile(*room, std::cout);
    std::cout.flush();
    return std::cout ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return Usage();
    const std::string command = argv[1];
    try {
        if (command == "dump")
            return Dump(argv[2]);
        if (command == "demo") {
            WriteDemoData(argv[2]);
            return 0;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", ToolMessage("kivroom", argv[2], e.what()).c_str());
        return 1;
    }
    return Usage();
}
