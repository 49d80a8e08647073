#include "core/BBox.h"
