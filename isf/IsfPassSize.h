#pragma once
// The size of an ISF pass buffer from the pass's WIDTH and HEIGHT expressions
// and the output size. Expressions are arithmetic over numbers: the operators
// + - * / % ^ (left to right, unary signs binding tightest), the comma (the
// last value counts), the constants pi and e and the functions abs, acos,
// asin, atan, atan2, ceil, cos, cosh, exp, fac, floor, ln, log (base 10),
// log10, ncr, npr, pow, sin, sinh, sqrt, tan and tanh. Nothing else is known:
// no comparisons, no conditionals, no variables. Pure; any thread.
#include "foundation/Vectors.h"

#include <string>

// Every "$WIDTH", then every "$HEIGHT", is replaced by the size's width or
// height written with six decimals, and each expression is evaluated. An
// expression that cannot be evaluated gives NaN for its dimension.
vec2 isfPassSize(const std::string& widthExpression, const std::string& heightExpression, const vec2& size);

// One expression without placeholders; NaN when it cannot be evaluated.
double isfEvaluateExpression(const std::string& expression);
