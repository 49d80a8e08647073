#include "ai/behaviour/AIController.h"
