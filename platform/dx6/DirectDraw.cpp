#include "platform/dx6/DirectDraw.h"

#include "platform/dx6/Dx6Catalogue.h"

bool DirectDrawModuleLoaded()
{
    return CurrentDx6Catalogue().loaded;
}

bool DirectDrawHasEnumerateEx()
{
    return CurrentDx6Catalogue().hasEnumerateEx;
}

HResult DirectDrawEnumerateExA(DdEnumCallbackExA, void*, std::uint32_t)
{
    return ResultNotImplemented;
}

HResult DirectDrawEnumerateA(DdEnumCallbackA, void*)
{
    return ResultNotImplemented;
}

HResult DirectDrawCreate(const Guid*, IDirectDraw** out, ComUnknown*)
{
    if (out)
        *out = nullptr;
    return ResultNotImplemented;
}

Rect ClientScreenRect(WindowHandle)
{
    return {};
}
