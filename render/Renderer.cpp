#include "render/Renderer.h"

#include "core/AppContext.h"
#include "core/Preferences.h"

Renderer::~Renderer() = default;

bool Renderer::UsesSoftwareTransform() const
{
    return app_.Prefs().graphics.softwareXForm;
}
