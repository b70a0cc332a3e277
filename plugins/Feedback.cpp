#include "plugins/Feedback.h"

#include "renderer/Helpers.h"

#include <utility>

using namespace plugin_params;
using kestrava::lumaweave::Renderer;

namespace {

// "amount", the share of the history that survives a frame, is held to 0..1:
// beyond 1 the echo would grow geometrically to infinity.
constexpr Spec parameters[] = {
    number("amount").percent().within(0.0f, 1.0f),
    number("gain", 1.0f).percent().asUniform(),
    number("offsetx").over(1000.0f).asComponent("offset", 0),
    number("offsety").over(1000.0f).asComponent("offset", 1),
    number("originx", 0.5f).percent().asComponent("origin", 0),
    // The device counts y from the top: 1 - v / 100.
    number("originy", 0.5f).times(-1.0f).plus(100.0f).percent().asComponent("origin", 1),
};

constexpr size_t Amount = row(parameters, "amount");

} // namespace

Feedback::Feedback() : Effect(parameters), feedbackPass("pass.vert", "feedback.frag") {}

void Feedback::render(const kestrava::foundation::live::TransportState&,
                      std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                      const ImageMap&)
{
    if (input == nullptr) {
        output->clear();
        return;
    }
    const ivec2 size = input->getSize();
    if (needsResize(history, size) || needsResize(next, size)) {
        history = Renderer::get()->CreateFloatFbo(size);
        next = Renderer::get()->CreateFloatFbo(size);
    }

    held().setUniforms(feedbackPass);
    feedbackPass.setUniform("amount", easeOutQuint(held().number(Amount)));
    feedbackPass.setTexture("tex0", input->getTexture());
    feedbackPass.setTexture("tex1", history->getTexture());
    feedbackPass.process(next);

    blender.copy(output, input->getTexture(), 1.0f);
    blender.over(output, history->getTexture(), 1.0f);
    // The next pass overwrites every pixel of the old history, so the two
    // targets trade places instead of copying one into the other.
    std::swap(history, next);
}
