#pragma once
// Small value types for sizes, pixel and clip coordinates, colours and shader
// uniform values. Plain aggregates: copy freely.
#include <cstdint>

struct ivec2 { int32_t x = 0, y = 0; };
struct ivec3 { int32_t x = 0, y = 0, z = 0; };
struct ivec4 { int32_t x = 0, y = 0, z = 0, w = 0; };
struct vec2 { float x = 0, y = 0; };
struct vec3 { float x = 0, y = 0, z = 0; };
struct vec4 { float x = 0, y = 0, z = 0, w = 0; };

inline bool operator==(const ivec2& a, const ivec2& b) { return a.x == b.x && a.y == b.y; }
inline bool operator!=(const ivec2& a, const ivec2& b) { return !(a == b); }
