#include "objects/ObjDesc.h"

#include "core/IniFile.h"
#include "objects/Mover.h"

ObjDesc::ObjDesc(const IniFile& file, std::string name, float defaultStepHeight) : name(std::move(name))
{
    mass = file.GetFloat("Physics", "Mass", Immovable);
    stepHeight = file.GetFloat("Physics", "StepHeight", defaultStepHeight);
    if (file.GetBool("Info", "Disable", false))
        flags |= Disabled;
    targetId = file.GetInt("Info", "TargetID", 0);
    priority = static_cast<std::uint8_t>(file.GetInt("Info", "ObjPriority", 0) & 0xFF);
    localLight = file.GetBool("Info", "LocalLight", true);
}

ObjDesc::~ObjDesc() = default;

void ObjDesc::Draw(Renderer&, std::int32_t, const Matrix34&, const Light*) const
{
}

Matrix34 ObjDesc::GetMountMatrix(const Mover& mover) const
{
    return mover.transform;
}

void ObjDesc::SetDisabled(bool disabled)
{
    if (disabled)
        flags |= Disabled;
    else
        flags &= ~Disabled;
}
