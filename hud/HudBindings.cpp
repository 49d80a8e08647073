#include "hud/HudBindings.h"

// The screens' names join the maps as the values and actions behind them arrive.
HudBindings::HudBindings() : HudBindings(Maps{})
{
}
