#include "plugins/Feedback.h"

#include "plugins/ParamReading.h"
#include "renderer/Helpers.h"

#include <algorithm>
#include <typeinfo>
#include <utility>

using namespace plugin_values;
using kestrava::lumaweave::Renderer;

Feedback::Feedback() : feedbackPass("pass.vert", "feedback.frag") {}

juce::String Feedback::getTypeName() const
{
    return typeid(Feedback*).name();
}

bool Feedback::setParameter(const juce::String& name,
                            const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    static const FloatField<Feedback> floats[] = {
        {"amount", &Feedback::amount, 100.0f},
        {"gain", &Feedback::gain, 100.0f},
        {"offsetx", &Feedback::offsetX, 1000.0f},
        {"offsety", &Feedback::offsetY, 1000.0f},
        {"originx", &Feedback::originX, 100.0f},
    };
    // The device counts y from the top.
    if (name == "originy") {
        if (const auto value = readFloat(*param))
            originY = 1.0f - *value / 100.0f;
        return true;
    }
    return assignFromTable(*this, floats, name, *param);
}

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

    feedbackPass.setUniform("origin", vec2{originX, originY});
    feedbackPass.setUniform("offset", vec2{offsetX, offsetY});
    feedbackPass.setUniform("gain", gain);
    // The share of the history that survives a frame runs from 0 to 1: beyond
    // 1 the echo would grow geometrically to infinity.
    feedbackPass.setUniform("amount", easeOutQuint(std::clamp(amount, 0.0f, 1.0f)));
    feedbackPass.setTexture("tex0", input->getTexture());
    feedbackPass.setTexture("tex1", history->getTexture());
    feedbackPass.process(next);

    blender.copy(output, input->getTexture(), 1.0f);
    blender.over(output, history->getTexture(), 1.0f);
    // The next pass overwrites every pixel of the old history, so the two
    // targets trade places instead of copying one into the other.
    std::swap(history, next);
}
