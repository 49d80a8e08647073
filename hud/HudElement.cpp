/*
 * Defines the base element's virtual destructor outside the class.
 */
#include "hud/HudElement.h"

HudElement::~HudElement() = default;
