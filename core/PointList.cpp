#include "core/PointList.h"
