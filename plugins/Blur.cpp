/*
 * Softens the picture by bouncing it between two scratch targets: the input is copied into
 * scratchB, each pair of passes goes to scratchA and back, and scratchB is then scaled into the
 * output. Because every pair ends in scratchB, the final copy reads the right target whatever the
 * number of pairs, including none. The untouched input may be added last, on top of that copy.
 */
#include "plugins/Blur.h"

#include "renderer/Helpers.h"

#include <algorithm>
#include <cmath>

using namespace plugin_params;
using kestrava::lumaweave::Renderer;

namespace {

// Each pair halves the width of the next, so pairs beyond this many add
// widths far below a pixel; the bound keeps a network value from ordering
// millions of passes (and 2^passes from overflowing).
constexpr int32_t maxPasses = 16;

constexpr Spec parameters[] = {
    number("horiwidth").over(200.0f).alsoNamed("width"),
    number("vertwidth").over(200.0f),
    number("luminanceThreshold").percent(),
    number("luminanceThresholdSoftness").percent(),
    flagOne("link"),
    integer("passes", 1).within(0.0f, float(maxPasses)),
    flagOne("hiq"),
    number("gain", 1.0f),
    number("originalgain"),
};

constexpr size_t HorizontalWidth = row(parameters, "horiwidth");
constexpr size_t VerticalWidth = row(parameters, "vertwidth");
constexpr size_t Threshold = row(parameters, "luminanceThreshold");
constexpr size_t Softness = row(parameters, "luminanceThresholdSoftness");
constexpr size_t Link = row(parameters, "link");
constexpr size_t Passes = row(parameters, "passes");
constexpr size_t Hiq = row(parameters, "hiq");
constexpr size_t Gain = row(parameters, "gain");
constexpr size_t OriginalGain = row(parameters, "originalgain");

} // namespace

Blur::Blur() : Effect(parameters), gaussian("pass.vert", "gaussian.frag") {}

void Blur::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<kestrava::lumaweave::Fbo> input,
                  std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap&)
{
    if (input == nullptr) {
        output->clear();
        return;
    }
    const auto& p = held();
    const float horizontalWidth = p.number(HorizontalWidth);
    const float verticalWidth = p.flag(Link) ? horizontalWidth : p.number(VerticalWidth);
    ivec2 working = input->getSize();
    // Integer division, so a 1920 x 1080 picture is blurred at 640 x 360.
    if (!p.flag(Hiq))
        working = {working.x / 3, working.y / 3};
    // A picture narrower than three pixels still blurs at one pixel.
    working = {std::max(working.x, 1), std::max(working.y, 1)};
    // Both targets are replaced together, so they have one size and the passes between them
    // neither scale nor shift the picture.
    if (needsResize(scratchA, working) || needsResize(scratchB, working)) {
        scratchA = Renderer::get()->CreateFbo(working);
        scratchB = Renderer::get()->CreateFbo(working);
    }

    // Seeds the loop. With zero passes this copy goes straight to the output, unblurred and
    // without the threshold.
    input->blit(scratchB);
    const int32_t pairs = p.integer(Passes);
    for (int32_t i = 0; i < pairs; ++i) {
        // Widths grow towards the full setting but stop at half of it: with 3 pairs the factors
        // are 1/8, 1/4 and 1/2.
        const float f = std::exp2(float(i - pairs));
        // The threshold applies once, on the way in.
        gaussian.setUniform("luminanceThreshold", i == 0 ? p.number(Threshold) : 0.0f);
        gaussian.setUniform("luminanceThresholdSoftness", i == 0 ? p.number(Softness) : 0.0f);
        gaussian.setUniform("width", vec2{horizontalWidth * f, 0.0f});
        gaussian.setTexture("tex0", scratchB->getTexture());
        gaussian.process(scratchA);

        // Both directions share one processor, so the values set for the first horizontal pass are
        // put back to zero here rather than darkening the picture a second time.
        gaussian.setUniform("luminanceThreshold", 0.0f);
        gaussian.setUniform("luminanceThresholdSoftness", 0.0f);
        gaussian.setUniform("width", vec2{0.0f, verticalWidth * f});
        gaussian.setTexture("tex0", scratchA->getTexture());
        gaussian.process(scratchB);
    }

    const vec2 outputSize{float(output->getWidth()), float(output->getHeight())};
    // The copy has to come before the add, which builds on what the output already holds.
    blender.copy(output, scratchB->getTexture(), outputSize, false, p.number(Gain));
    // Zero or a negative gain skips the pass. The added picture is the input itself, at full
    // resolution, not the reduced copy.
    if (p.number(OriginalGain) > 0.0f)
        blender.add(output, input->getTexture(), outputSize, false, p.number(OriginalGain));
}
