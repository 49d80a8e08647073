// The Direct3D renderer.
#pragma once
