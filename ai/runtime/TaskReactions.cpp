#include "ai/runtime/MessageReceiver.h"
