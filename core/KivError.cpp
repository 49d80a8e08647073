#include "core/KivError.h"
// Out-of-line anchor so the type's v-table and type info live in one place of kiv_shared.
