#include "core/Preferences.h"

void Preferences::Derive()
{
}
