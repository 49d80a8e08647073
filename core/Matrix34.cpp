#include "core/Matrix34.h"
