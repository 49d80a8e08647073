#pragma once
// The demo soldier's description on a headless game window with the OpenGL renderer. The demo
// models and the object files of a data folder load with the renderer there, as the game loads
// them, so the models are uploaded and lit. Free of GoogleTest, so benchmarks use it too.
#include "tests/support/HeadlessWindow.h"
#include "tests/support/LoaderWorld.h"

#include "core/KivError.h"
#include "core/Matrix34.h"
#include "objects/CharacterDesc.h"
#include "render/KivCamera.h"
#include "tools/DemoModels.h"
#include "world/RoomTemplate.h"
#include "world/View.h"

#include <memory>
#include <sstream>
#include <string>

class DemoSoldierScene {
public:
    // KivError when the data folder's "soldier.kof" does not load as a troop.
    DemoSoldierScene(int width, int height, const std::string& dataFolder)
    {
        window = MakeTestWindow(world.app.prefs.graphics, width, height);
        renderer = std::make_unique<GlRenderer>(*window, world.app);
        renderer->Resize(width, height);
        world.app.renderer = renderer.get();
        world.files.folders.push_back(dataFolder);
        for (const DemoRoom& model : BuildDemoModels()) {
            std::ostringstream bytes;
            model.room->Write(bytes);
            world.files.Add(model.fileName, bytes.str());
        }
        soldier = dynamic_cast<CharacterDesc*>(world.LoadObjectFile("soldier.kof"));
        if (!soldier)
            throw KivError("soldier.kof did not load as a troop");
    }
    // The renderer and window go before the world's models.
    ~DemoSoldierScene() { world.app.renderer = nullptr; }
    DemoSoldierScene(const DemoSoldierScene&) = delete;
    DemoSoldierScene& operator=(const DemoSoldierScene&) = delete;

    // A cleared frame seen from eye towards target (z up), with the view's default focal length and
    // depth range.
    void BeginFrame(const Vertex3& eye, const Vertex3& target)
    {
        renderer->Clear(true, true);
        Matrix34 camera;
        camera.SetLookAt(eye, target, {0, 0, 1});
        KivCamera(KivCamera::SimpleCam, camera).Apply(*renderer);
        renderer->SetFocal(View::DefaultFocal);
        renderer->SetNearFar(View::DefaultNear, View::DefaultFar);
    }

    LoaderWorld world;
    std::unique_ptr<SdlWindow> window;
    std::unique_ptr<GlRenderer> renderer;
    CharacterDesc* soldier = nullptr;
};
