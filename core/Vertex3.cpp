#include "core/Vertex3.h"
