/*
 * Feeds the colour shader from two kinds of row: those marked asUniform name their own uniform,
 * and the others are combined by setUniforms into three colours, a gain vector and an exponent
 * vector. The held settings are only read here, so switching a link off brings the separate
 * channel values back.
 */
#include "plugins/ColorControl.h"

#include "renderer/Helpers.h"

using namespace plugin_params;

namespace {

// Initial values are stored units. Colour A starts at lightness 0, which is black, and colour C at
// lightness 1, which is white, whatever their hue. Gains of 1 and exponents of 0 (3^0 = 1) leave
// the channels as they are.
constexpr Spec parameters[] = {
    number("aH"), number("aS"), number("aL"),
    number("bH", 0.5f), number("bS", 0.5f), number("bL", 0.5f),
    number("cH", 1.0f), number("cS", 1.0f), number("cL", 1.0f),
    number("rMult", 1.0f), number("gMult", 1.0f), number("bMult", 1.0f),
    number("rPow"), number("gPow"), number("bPow"),
    flagOne("linkPow"), flagOne("linkMult"),
    integer("colorizeA").asUniform(), integer("colorizeB").asUniform(), integer("colorizeC").asUniform(),
    number("separation", 1.0f).asUniform(),
    number("keepLuma", 1.0f).asUniform(),
    number("midPoint", 1.0f).asUniform(),
    number("dryWet", 1.0f).asUniform(),
};

constexpr size_t AH = row(parameters, "aH");
constexpr size_t AS = row(parameters, "aS");
constexpr size_t AL = row(parameters, "aL");
constexpr size_t BH = row(parameters, "bH");
constexpr size_t BS = row(parameters, "bS");
constexpr size_t BL = row(parameters, "bL");
constexpr size_t CH = row(parameters, "cH");
constexpr size_t CS = row(parameters, "cS");
constexpr size_t CL = row(parameters, "cL");
constexpr size_t RMult = row(parameters, "rMult");
constexpr size_t GMult = row(parameters, "gMult");
constexpr size_t BMult = row(parameters, "bMult");
constexpr size_t RPow = row(parameters, "rPow");
constexpr size_t GPow = row(parameters, "gPow");
constexpr size_t BPow = row(parameters, "bPow");
constexpr size_t LinkPow = row(parameters, "linkPow");
constexpr size_t LinkMult = row(parameters, "linkMult");

} // namespace

ColorControl::ColorControl() : SinglePassEffect("colorcontrol.frag", parameters) {}

void ColorControl::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    const auto& p = held();
    // Converted here once per call, so the shader receives finished RGB colours instead of
    // converting for each pixel.
    shader.setUniform("colorA", hslToRgb({p.number(AH), p.number(AS), p.number(AL)}));
    shader.setUniform("colorB", hslToRgb({p.number(BH), p.number(BS), p.number(BL)}));
    shader.setUniform("colorC", hslToRgb({p.number(CH), p.number(CS), p.number(CL)}));
    const float r = p.number(RMult), rPow = p.number(RPow);
    // Linked, red's gain drives the three channels and the green and blue settings are ignored,
    // though still held.
    shader.setUniform("mult", p.flag(LinkMult) ? vec3{r, r, r} : vec3{r, p.number(GMult), p.number(BMult)});
    // The exponents have their own link, independent of the gains'. The values go out as held;
    // raising 3 to them is left to the shader.
    shader.setUniform("pw", p.flag(LinkPow) ? vec3{rPow, rPow, rPow} : vec3{rPow, p.number(GPow), p.number(BPow)});
}
