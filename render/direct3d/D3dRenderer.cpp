#include "render/direct3d/D3dRenderer.h"
