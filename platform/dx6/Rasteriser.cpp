#include "platform/dx6/Rasteriser.h"
