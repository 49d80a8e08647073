#include "platform/dx6/DirectDraw.h"
