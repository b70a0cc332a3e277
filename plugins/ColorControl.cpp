#include "plugins/ColorControl.h"

#include "renderer/Helpers.h"

using namespace plugin_params;

namespace {

enum : size_t { AH, AS, AL, BH, BS, BL, CH, CS, CL, RMult, GMult, BMult, RPow, GPow, BPow, LinkPow, LinkMult };

const Spec parameters[] = {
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

} // namespace

ColorControl::ColorControl() : SinglePassEffect("colorcontrol.frag", parameters) {}

void ColorControl::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    const auto& p = held();
    shader.setUniform("colorA", hslToRgb({p.number(AH), p.number(AS), p.number(AL)}));
    shader.setUniform("colorB", hslToRgb({p.number(BH), p.number(BS), p.number(BL)}));
    shader.setUniform("colorC", hslToRgb({p.number(CH), p.number(CS), p.number(CL)}));
    const float r = p.number(RMult), rPow = p.number(RPow);
    shader.setUniform("mult", p.flag(LinkMult) ? vec3{r, r, r} : vec3{r, p.number(GMult), p.number(BMult)});
    shader.setUniform("pw", p.flag(LinkPow) ? vec3{rPow, rPow, rPow} : vec3{rPow, p.number(GPow), p.number(BPow)});
}
