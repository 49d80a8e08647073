// The DirectDraw-shaped objects.
#pragma once
