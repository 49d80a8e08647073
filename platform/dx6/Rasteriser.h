// The rasteriser behind the device layer.
#pragma once
