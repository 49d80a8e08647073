#include "platform/dx6/Direct3D.h"
