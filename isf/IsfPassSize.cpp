/*
 * Turns the text of a pass's width and height expressions into numbers. isfPassSize writes the
 * output size into the text as decimals, and isfEvaluateExpression gives the result to a muParser
 * whose whole vocabulary is defined here. Errors come back as NaN rather than as exceptions, so
 * one bad dimension does not stop the other from being evaluated. Each evaluation builds its own
 * parser, so calls share no state.
 */
#include "isf/IsfPassSize.h"

#include "renderer/Helpers.h"

#include <muParser.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double add(double a, double b) { return a + b; }
double subtract(double a, double b) { return a - b; }
double multiply(double a, double b) { return a * b; }
double divide(double a, double b) { return a / b; }
// The result takes the sign of the left operand, so -7 % 3 gives -1; a zero divisor gives NaN.
double remainder(double a, double b) { return std::fmod(a, b); }
double power(double a, double b) { return std::pow(a, b); }
double negate(double a) { return -a; }
double keep(double a) { return a; }

// Factorials and combinations in 64-bit integers, infinite once they overflow.
double factorial(double a)
{
    if (std::isnan(a) || a < 0.0)
        return kNaN;
    // Tested before the cast below, because converting a double beyond the range of unsigned is
    // undefined.
    if (a > double(UINT_MAX))
        return kInfinity;
    // The fraction is dropped, so fac(3.7) is fac(3), which is 6.
    const unsigned long n = unsigned(a);
    unsigned long result = 1;
    for (unsigned long i = 1; i <= n; ++i) {
        // Dividing first detects the overflow before it happens: with 64 bits, 20! still fits and
        // 21! returns infinity. The result starts at 1 and only grows, so the divisor is never
        // zero.
        if (i > ULONG_MAX / result)
            return kInfinity;
        result *= i;
    }
    return double(result);
}

double combinations(double n, double r)
{
    if (std::isnan(n) || std::isnan(r) || n < 0.0 || r < 0.0 || n < r)
        return kNaN;
    if (n > double(UINT_MAX) || r > double(UINT_MAX))
        return kInfinity;
    const unsigned long un = unsigned(n);
    unsigned long ur = unsigned(r);
    // Choosing r of n equals choosing the n - r left out, so the smaller count keeps the loop
    // short.
    if (ur > un / 2)
        ur = un - ur;
    unsigned long result = 1;
    for (unsigned long i = 1; i <= ur; ++i) {
        if (result > ULONG_MAX / (un - ur + i))
            return kInfinity;
        // Multiplying before dividing keeps every division exact, since each round ends on a whole
        // binomial coefficient. For ncr(5, 3), ur becomes 2 and the result goes 1, 4, then 4 * 5 /
        // 2 = 10. The overflow test above is for the product before the division.
        result *= un - ur + i;
        result /= i;
    }
    return double(result);
}

// Orderings are selections times the orders of each: npr(5, 2) is 10 * 2 = 20. NaN or infinity
// from either factor carries through.
double permutations(double n, double r) { return combinations(n, r) * factorial(r); }

double absolute(double a) { return std::fabs(a); }
double arcCos(double a) { return std::acos(a); }
double arcSin(double a) { return std::asin(a); }
double arcTan(double a) { return std::atan(a); }
double arcTan2(double a, double b) { return std::atan2(a, b); }
double ceiling(double a) { return std::ceil(a); }
double cosine(double a) { return std::cos(a); }
double hyperbolicCos(double a) { return std::cosh(a); }
double exponential(double a) { return std::exp(a); }
double flooring(double a) { return std::floor(a); }
double naturalLog(double a) { return std::log(a); }
double log10(double a) { return std::log10(a); }
double sine(double a) { return std::sin(a); }
double hyperbolicSin(double a) { return std::sinh(a); }
double squareRoot(double a) { return std::sqrt(a); }
double tangent(double a) { return std::tan(a); }
double hyperbolicTan(double a) { return std::tanh(a); }

// muParser with its own operators, constants and functions taken away and the
// small set above put in their place, so an expression means what it means in
// every other ISF host.
class PassSizeParser : public mu::Parser {
public:
    PassSizeParser()
    {
        ClearFun();
        ClearConst();
        ClearOprt();
        ClearInfixOprt();
        ClearPostfixOprt();
        // Must come before the DefineOprt calls: muParser refuses to define an operator that has a
        // built-in's name while the built-ins are on.
        EnableBuiltInOprt(false);

        // The last argument is the precedence, higher binding tighter. Operators of equal rank
        // group from the left by default, so 2^3^2 is (2^3)^2 = 64.
        DefineOprt("+", add, 1);
        DefineOprt("-", subtract, 1);
        DefineOprt("*", multiply, 2);
        DefineOprt("/", divide, 2);
        DefineOprt("%", remainder, 2);
        DefineOprt("^", power, 3);
        // Signs bind tighter than the power: -2^2 is 4.
        DefineInfixOprt("-", negate, 4);
        DefineInfixOprt("+", keep, 4);

        DefineConst("pi", M_PI);
        DefineConst("e", M_E);

        DefineFun("abs", absolute);
        DefineFun("acos", arcCos);
        DefineFun("asin", arcSin);
        DefineFun("atan", arcTan);
        DefineFun("atan2", arcTan2);
        DefineFun("ceil", ceiling);
        DefineFun("cos", cosine);
        DefineFun("cosh", hyperbolicCos);
        DefineFun("exp", exponential);
        DefineFun("fac", factorial);
        DefineFun("floor", flooring);
        DefineFun("ln", naturalLog);
        DefineFun("log", log10);
        DefineFun("log10", log10);
        DefineFun("ncr", combinations);
        DefineFun("npr", permutations);
        DefineFun("pow", power);
        DefineFun("sin", sine);
        DefineFun("sinh", hyperbolicSin);
        DefineFun("sqrt", squareRoot);
        DefineFun("tan", tangent);
        DefineFun("tanh", hyperbolicTan);
    }
};

std::string sizeText(float value)
{
    return std::to_string(double(value));
}

} // namespace

double isfEvaluateExpression(const std::string& expression)
{
    // The conditional operator is part of muParser's grammar even with its
    // operators switched off; here it is no operator at all.
    if (expression.find_first_of("?:") != std::string::npos)
        return kNaN;
    // muParser parses during Eval, so syntax errors and unknown names show up there and not in
    // SetExpr. Its exception type does not derive from std::exception, hence the two handlers.
    try {
        PassSizeParser parser;
        parser.SetExpr(expression);
        return parser.Eval();
    } catch (const mu::Parser::exception_type&) {
        return kNaN;
    } catch (const std::exception&) {
        return kNaN;
    }
}

vec2 isfPassSize(const std::string& widthExpression, const std::string& heightExpression, const vec2& size)
{
    // With a width of 1000, "$WIDTH/16" becomes "1000.000000/16" and gives 62.5. The value is
    // returned unrounded and unchecked, and may be zero, negative, infinite or NaN;
    // Isf::updatePassTargets tests the range and then cuts the fraction, making a buffer 62 wide.
    auto evaluate = [&](const std::string& expression) {
        const std::string withWidth = replaceAll(expression, "$WIDTH", sizeText(size.x));
        return float(isfEvaluateExpression(replaceAll(withWidth, "$HEIGHT", sizeText(size.y))));
    };
    return {evaluate(widthExpression), evaluate(heightExpression)};
}
