#include "core/Plane.h"
