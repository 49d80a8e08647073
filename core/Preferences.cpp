#include "core/Preferences.h"

#include <cmath>

void Preferences::Derive()
{
    // Pi as a float, widened, times 1/180 as a double: the last bits of the cosine depend on it.
    const double radiansPerDegree = static_cast<double>(3.14159265358979f) * (1.0 / 180.0);
    floorCos = static_cast<float>(std::cos(floorAngle * radiansPerDegree));
    floorSin = static_cast<float>(std::sin(floorAngle * radiansPerDegree));
}
