#pragma once
// What the layer's own objects ask of the catalogue and the test seams.
#include "platform/dx6/Dx6Catalogue.h"
#include "platform/dx6/Dx6Types.h"

#include <cstdint>
#include <memory>
#include <string_view>

class Dx6Presenter;

// Counts a call of that name and answers the failure a test asked for, else DdOk.
HResult Dx6EnterCall(std::string_view call);
// Whether this lock is to answer DdErrWasStillDrawing.
bool Dx6TakeStillDrawing();
// Raised by every LoseSurfaces: a surface restored (or made) before the current value is lost.
std::uint64_t Dx6LostGeneration();
// The presenter for a primary surface's window, by the test's factory or the live one.
std::unique_ptr<Dx6Presenter> Dx6MakePresenter(WindowHandle window);

// The kinds of what the layer counts alive (Dx6Seams::LiveObjects).
enum class Dx6Live : std::uint8_t {
    DirectDraw,
    Direct3D,
    Device,
    Viewport,
    Clipper,
    Surface,
    Texture,
    DepthBuffer,
    SurfaceBytes,
    Count,
};
void Dx6NoteLive(Dx6Live kind, std::int64_t delta);

// Counts amount of kind alive for as long as it lives: a member of each counted object.
class Dx6Alive {
public:
    explicit Dx6Alive(Dx6Live kind, std::int64_t amount = 1) : kind_(kind), amount_(amount)
    {
        Dx6NoteLive(kind_, amount_);
    }
    ~Dx6Alive() { Dx6NoteLive(kind_, -amount_); }
    Dx6Alive(const Dx6Alive&) = delete;
    Dx6Alive& operator=(const Dx6Alive&) = delete;

private:
    Dx6Live kind_;
    std::int64_t amount_;
};
