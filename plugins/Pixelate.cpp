#include "plugins/Pixelate.h"

#include "renderer/Helpers.h"

#include <algorithm>
#include <limits>

using namespace plugin_params;

namespace {

// Amounts run from 0 (cells of half a pixel) to 1 (the largest cells) and stay
// at 1 beyond. Below -12 easing would overflow to minus infinity; the cells
// are far smaller than a pixel long before.
constexpr Spec parameters[] = {
    number("xamount").percent().within(-12.0f, std::numeric_limits<float>::infinity()),
    number("yamount").percent().within(-12.0f, std::numeric_limits<float>::infinity()),
    flagOne("link"),
    flagOne("interpolate").asUniform(),
};

constexpr size_t XAmount = row(parameters, "xamount");
constexpr size_t YAmount = row(parameters, "yamount");
constexpr size_t Link = row(parameters, "link");

float eased(float amount)
{
    return easeOutExpo(std::min(amount, 1.0f));
}

} // namespace

Pixelate::Pixelate() : SinglePassEffect("pixelate.frag", parameters) {}

void Pixelate::render(const kestrava::foundation::live::TransportState& transport,
                      std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                      const ImageMap& images)
{
    const float x = held().number(XAmount), y = held().number(YAmount);
    if (x <= 0.0f && y <= 0.0f && input != nullptr) {
        input->blit(output);
        return;
    }
    SinglePassEffect::render(transport, input, output, images);
}

void Pixelate::setUniforms(kestrava::lumaweave::ShaderProcessor& shader)
{
    const float x = held().number(XAmount);
    shader.setUniform("xamount", eased(x));
    shader.setUniform("yamount", eased(held().flag(Link) ? x : held().number(YAmount)));
}

void Pixelate::setFrameUniforms(kestrava::lumaweave::ShaderProcessor& shader,
                                const kestrava::foundation::live::TransportState&, const ivec2& inputSize)
{
    shader.setUniform("size", inputSize);
}
