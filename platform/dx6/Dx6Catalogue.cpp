#include "platform/dx6/Dx6Catalogue.h"

#include "platform/dx6/Dx6Presenter.h"

SurfaceDesc Dx6Mode(std::uint32_t width, std::uint32_t height, const PixelFormat& format, std::uint32_t refreshRate)
{
    SurfaceDesc mode;
    mode.flags = DdsdWidth | DdsdHeight | DdsdPixelFormat | DdsdRefreshRate;
    mode.width = width;
    mode.height = height;
    mode.refreshRate = refreshRate;
    mode.pixelFormat = format;
    return mode;
}

PixelFormat Dx6FormatForBits(std::uint32_t bits)
{
    if (bits <= 8)
        return PixelFormatPalette8;
    if (bits <= 16)
        return PixelFormat565;
    return PixelFormatX8R8G8B8;
}

Dx6Device Dx6HalDevice()
{
    return {};
}

Dx6Device Dx6RgbDevice()
{
    return {};
}

Dx6Catalogue LiveDx6Catalogue()
{
    return {};
}

Dx6Catalogue CurrentDx6Catalogue()
{
    return {};
}

void Dx6Seams::UseCatalogue(Dx6Catalogue)
{
}
void Dx6Seams::UseLiveCatalogue()
{
}
void Dx6Seams::FailCall(std::string, HResult, std::int32_t)
{
}
void Dx6Seams::LoseSurfaces()
{
}
void Dx6Seams::StillDrawing(std::int32_t)
{
}
std::int64_t Dx6Seams::CallCount(std::string_view)
{
    return 0;
}
void Dx6Seams::UsePresenter(Dx6PresenterFactory)
{
}
void Dx6Seams::Reset()
{
}
