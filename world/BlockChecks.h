#pragma once
// What every room-file reader checks before it trusts a count from the file: BytesLeft and
// CheckCount, which the shared readers use too.
#include "core/BinaryStream.h"
