/*
 * The constructor polls Lock and keeps its outcome; the destructor releases only a lock that was
 * gained.
 */
#include "render/direct3d/D3dSurfaceLock.h"

#include <chrono>
#include <thread>

D3dSurfaceLock::D3dSurfaceLock(IDirectDrawSurface4& surface) : surface_(surface)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(StillDrawingWaitMs);
    for (;;) {
        result_ = surface_.Lock(nullptr, &desc_, 0, nullptr);
        // Tested after the attempt, so Lock runs at least once; any other error ends the wait
        // immediately.
        if (result_ != DdErrWasStillDrawing || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Test the bool before using Row(): Result() can report success though the pixel pointer is
    // null.
    locked_ = !Failed(result_) && desc_.surface != nullptr;
}

D3dSurfaceLock::~D3dSurfaceLock()
{
    if (locked_) {
        surface_.Unlock(nullptr);
    }
}
