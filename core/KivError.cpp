#include "core/KivError.h"

// The key function: the v-table and type info are emitted here once, in kiv_shared, rather than in
// every object that throws or catches the error.
KivError::~KivError() = default;
