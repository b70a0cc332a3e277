#include "plugins/Crop.h"

#include "plugins/ImageInputs.h"
#include "plugins/ParamReading.h"
#include "renderer/Helpers.h"
#include "renderer/PolygonTriangulator.h"

#include <typeinfo>

using namespace plugin_values;
using kestrava::lumaweave::Fbo;

Crop::Crop() : maskPass("pass.vert", "cropMask.frag"), fillPass("pass.vert", "cropFill.frag") {}

juce::String Crop::getTypeName() const
{
    return typeid(Crop*).name();
}

bool Crop::setParameter(const juce::String& name, const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    // The host sends every value every frame: only a new value redraws the mask.
    const auto assignCorner = [&](float& coordinate) {
        float value = coordinate;
        assignPercent(value, *param);
        if (value != coordinate) {
            coordinate = value;
            dirty = true;
        }
    };
    if (name == "upperLeftX")
        assignCorner(upperLeft.x);
    else if (name == "upperLeftY")
        assignCorner(upperLeft.y);
    else if (name == "upperRightX")
        assignCorner(upperRight.x);
    else if (name == "upperRightY")
        assignCorner(upperRight.y);
    else if (name == "lowerLeftX")
        assignCorner(lowerLeft.x);
    else if (name == "lowerLeftY")
        assignCorner(lowerLeft.y);
    else if (name == "lowerRightX")
        assignCorner(lowerRight.x);
    else if (name == "lowerRightY")
        assignCorner(lowerRight.y);
    else if (name == "fill")
        assignFlagOne(fill, *param);
    else
        return false;
    return true;
}

void Crop::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                  std::shared_ptr<Fbo> output, const ImageMap&)
{
    if (!input) {
        output->clear();
        return;
    }
    if (fill) {
        fillPass.setUniform("upperLeft", upperLeft);
        fillPass.setUniform("upperRight", upperRight);
        fillPass.setUniform("lowerLeft", lowerLeft);
        fillPass.setUniform("lowerRight", lowerRight);
        image_inputs::passWith(fillPass, output, {{"tex", input}});
        return;
    }
    const ivec2 maskSize{input->getWidth() * 2, input->getHeight() * 2};
    if (needsResize(mask, maskSize)) {
        mask = kestrava::lumaweave::Renderer::get()->CreateFbo(maskSize);
        rebuildMask();
    } else if (dirty) {
        rebuildMask();
    }
    // The mask stays this plugin's; only the input is let go of.
    maskPass.setTexture("tex1", mask->getTexture());
    image_inputs::passWith(maskPass, output, {{"tex0", input}});
}

void Crop::rebuildMask()
{
    dirty = false;
    // Texture coordinates with y from the top, to clip coordinates.
    const auto clip = [](const vec2& p) { return vec2{2.0f * p.x - 1.0f, 1.0f - 2.0f * p.y}; };
    const vec2 outline[] = {clip(upperLeft), clip(upperRight), clip(lowerRight), clip(lowerLeft)};
    kestrava::lumaweave::PolygonTriangulator triangulator;
    triangulator.addContour(outline, 4);
    const auto triangles = triangulator.triangulate(kestrava::lumaweave::PolygonTriangulator::oddWinding);
    mask->clear();
    polygon.draw(mask, triangles.vertices, triangles.indices);
}
