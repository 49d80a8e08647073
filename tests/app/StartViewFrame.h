#pragma once
// The demo level of a run folder drawn in the test's own process as the game draws its start view,
// through a renderer the caller makes: to set beside the real program's screenshots.
#include "tests/app/KivProcess.h"
#include "tests/support/FakeWorld.h"
#include "tests/support/LoaderWorld.h"

#include "core/Archive.h"
#include "core/CoreTypes.h"
#include "core/Image.h"
#include "core/IniFile.h"
#include "core/InputFileStream.h"
#include "core/Preferences.h"
#include "core/TypeRegistry.h"
#include "objects/Door.h"
#include "platform/SdlWindow.h"
#include "render/RenderTypes.h"
#include "render/Renderer.h"
#include "render/TextureManager.h"
#include "world/Level.h"
#include "world/View.h"
#include "world/WorldTypes.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

// The troop stands 4 below the start room's camera, its eye 5.25 above its feet.
constexpr float PlayerEyeAboveCamera = 1.25f;
// Where the start view's objects stand at 640 x 480. The crate placed in the start room stands in
// these columns at the left of the player's view.
constexpr int CrateColumns = 64;
// The destroyable crate of the placement file stands right of this column.
constexpr int PlacedCrateColumn = 440;
// The rifle held in view fills the lower right, right of this column and below this row.
constexpr int WeaponColumn = 380;
constexpr int WeaponTop = 270;

// Makes the renderer of the frame and the window it draws in (kept in window), as the game's
// window would for these preferences.
using StartViewRendererMaker =
    std::function<std::unique_ptr<Renderer>(Preferences& prefs, AppContext& app, std::unique_ptr<SdlWindow>& window)>;

// A window of the preferences' size, as the start view's makers open it.
inline WindowSpec StartViewWindowSpec(const Preferences& prefs)
{
    WindowSpec spec;
    spec.title = "Kiv test";
    spec.width = prefs.graphics.xRes;
    spec.height = prefs.graphics.yRes;
    return spec;
}

// The level drawn by the game's own view from the player's eyes (the level's start room and its
// portals, the preferences' focal, near and far), with its doors but without the objects: its
// preferences, its archives, read back before the frame is shown.
inline std::unique_ptr<Image> DrawStartView(const std::filesystem::path& folder, const StartViewRendererMaker& make)
{
    // The demo's doors, made from the run folder's object archive.
    class DoorWorld : public FakeWorld {
    public:
        std::unique_ptr<WorldDoor> MakeDoor(const std::string& objectFile) override
        {
            return Door::FromFile(objects, objectFile);
        }
        LoaderWorld objects;
    };
    class FixedViewWindow : public ViewWindow {
    public:
        explicit FixedViewWindow(Renderer& renderer) : renderer_(renderer) { }
        Renderer* GetRenderer() override { return &renderer_; }

    private:
        Renderer& renderer_;
    };

    DoorWorld world;
    Preferences& prefs = world.app.prefs;
    prefs.Read(IniFile((folder / "Preferences.ini").string(), true));
    Archive archive((folder / "KIV.rx").string());
    world.app.archive = &archive;
    TypeRegistry registry;
    RegisterCoreTypes(registry);
    RegisterRenderTypes(registry);
    RegisterWorldTypes(registry);

    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<Renderer> renderer = make(prefs, world.app, window);
    world.app.renderer = renderer.get();
    std::unique_ptr<Image> frame;
    {
        TextureManager textures(*renderer);
        world.app.textures = &textures;
        Archive objectArchive((folder / "KOF.rx").string());
        world.objects.files.Add("door.kof", MemberBytes("door.kof", objectArchive));
        world.objects.files.Add("Door.kiv", MemberBytes("Door.kiv", archive));
        world.objects.app.renderer = renderer.get();
        world.objects.app.textures = &textures;
        const auto runUploads = [&] {
            while (std::unique_ptr<Event> event = world.app.realTime.PopDue(world.app.systemTime + 1))
                event->Execute();
        };

        InputFileStream description((folder / "Demo.lev").string());
        std::unique_ptr<Level> level =
            Level::Load(description, world, registry, "Demo.lev", (folder / "Demo.lev").string());
        level->UploadTemplates(*renderer);
        runUploads();

        FixedViewWindow viewWindow(*renderer);
        View view(&viewWindow, level.get());
        view.matrix.m[11] += PlayerEyeAboveCamera;
        view.focal = static_cast<float>(prefs.graphics.focal);
        view.nearDistance = static_cast<float>(prefs.graphics.nearPlane);
        view.farDistance = static_cast<float>(prefs.graphics.farPlane);
        renderer->BeginFrame();
        renderer->Clear(true, true);
        renderer->SetViewport(BBox2({0.0f, 0.0f}, {1.0f, 1.0f}));
        view.Draw();
        renderer->Flush();
        frame = renderer->ReadPixels(0, 0, 0, 0);

        level->ReleaseTemplates(*renderer);
        world.objects.loader.ReleaseRoomResources(*renderer);
        runUploads();
        level.reset();
        world.app.textures = nullptr;
    }
    world.app.renderer = nullptr;
    renderer.reset();
    return frame;
}
