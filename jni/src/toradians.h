#pragma once

// Degrees to radians in single precision. The product is formed first and then
// divided, which is the rounding every angle of the scene is defined with.
inline float toRadians(float degrees)
{
    return degrees * 3.1415927f / 180.0f;
}
