#include "platform/DriverLog.h"

#include <dlfcn.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace {

// ALSA's handler: file, line, function, error number, then a printf format and its arguments.
using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using AlsaSetHandler = int (*)(AlsaHandler);
void SilentAlsa(const char*, int, const char*, int, const char*, ...)
{
}

// Wayland's: a printf format and its arguments.
using WaylandHandler = void (*)(const char*, va_list);
using WaylandSetHandler = void (*)(WaylandHandler);
void SilentWayland(const char*, va_list)
{
}

// The library stays loaded, so SDL, loading it later, finds the handler in place.
template <typename Setter, typename Handler> void SetHandler(const char* library, const char* setter, Handler handler)
{
    void* handle = dlopen(library, RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
        return;
    if (auto set = reinterpret_cast<Setter>(dlsym(handle, setter)))
        set(handler);
}

} // namespace

void QuietSoundDriverErrors()
{
    static std::once_flag once;
    std::call_once(once,
                   [] { SetHandler<AlsaSetHandler>("libasound.so.2", "snd_lib_error_set_handler", &SilentAlsa); });
}

void QuietVideoProbeErrors()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
        if (runtimeDir && *runtimeDir)
            return;
        SetHandler<WaylandSetHandler>("libwayland-client.so.0", "wl_log_set_handler_client", &SilentWayland);
    });
}
