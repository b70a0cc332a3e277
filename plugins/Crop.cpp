/*
 * Cuts out or stretches a quadrilateral whose corners arrive as eight separate numbers.
 * parameterReceived only marks the mask as outdated; render decides whether to redraw it, after
 * the size check and only on the path that uses it. The stretch path works from the corner
 * uniforms alone and needs no mask.
 */
#include "plugins/Crop.h"

#include "plugins/ImageInputs.h"
#include "renderer/Helpers.h"
#include "renderer/PolygonTriangulator.h"

using namespace plugin_params;
using kestrava::lumaweave::Fbo;

namespace {

// The four corners, two entries each, then "fill".
// The defaults cover the whole frame.
constexpr Spec parameters[] = {
    number("upperLeftX", 0.0f).percent().asComponent("upperLeft", 0),
    number("upperLeftY", 0.0f).percent().asComponent("upperLeft", 1),
    number("upperRightX", 0.0f).percent().asComponent("upperRight", 0),
    number("upperRightY", 1.0f).percent().asComponent("upperRight", 1),
    number("lowerRightX", 1.0f).percent().asComponent("lowerRight", 0),
    number("lowerRightY", 1.0f).percent().asComponent("lowerRight", 1),
    number("lowerLeftX", 1.0f).percent().asComponent("lowerLeft", 0),
    number("lowerLeftY", 0.0f).percent().asComponent("lowerLeft", 1),
    flagOne("fill"),
};

constexpr size_t UpperLeftX = row(parameters, "upperLeftX");
constexpr size_t UpperLeftY = row(parameters, "upperLeftY");
constexpr size_t UpperRightX = row(parameters, "upperRightX");
constexpr size_t UpperRightY = row(parameters, "upperRightY");
constexpr size_t LowerRightX = row(parameters, "lowerRightX");
constexpr size_t LowerRightY = row(parameters, "lowerRightY");
constexpr size_t LowerLeftX = row(parameters, "lowerLeftX");
constexpr size_t LowerLeftY = row(parameters, "lowerLeftY");
// Fill has to stay the row after the corners: parameterReceived takes every entry below it for a
// corner.
constexpr size_t Fill = row(parameters, "fill");

} // namespace

Crop::Crop()
    : Effect(parameters), maskPass("pass.vert", "cropMask.frag"), fillPass("pass.vert", "cropFill.frag")
{
}

void Crop::parameterReceived(size_t entry, bool changed)
{
    // The host sends every value every frame: only a new value redraws the mask.
    if (entry < Fill && changed)
        dirty = true;
}

void Crop::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                  std::shared_ptr<Fbo> output, const ImageMap&)
{
    if (!input) {
        output->clear();
        return;
    }
    // Returns without touching dirty, so a corner moved while filling still redraws the mask once
    // fill is switched off.
    if (held().flag(Fill)) {
        // Each X and Y pair arrives in the shader as one vec2, such as upperLeft; the fill row
        // names no uniform and is not sent.
        held().setUniforms(fillPass);
        image_inputs::passWith(fillPass, output, {{"tex", input}});
        return;
    }
    const ivec2 maskSize{input->getWidth() * 2, input->getHeight() * 2};
    // Also makes the first mask, which is why dirty can start false. A new target has no usable
    // content and is drawn at once, even when no corner moved.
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
    // Cleared on both routes into this method, so a resize that coincides with a moved corner
    // draws the mask once.
    dirty = false;
    // Texture coordinates with y from the top, to clip coordinates.
    const auto clip = [](const vec2& p) { return vec2{2.0f * p.x - 1.0f, 1.0f - 2.0f * p.y}; };
    // For example, corner (0, 0) becomes (-1, 1) and corner (1, 1) becomes (1, -1).
    const auto corner = [&](size_t x, size_t y) { return clip({held().number(x), held().number(y)}); };
    // The order is a walk round the outline: the defaults give (0, 0), (0, 1), (1, 1), (1, 0).
    // Swapping two neighbours would cross the edges into a bow-tie.
    const vec2 outline[] = {corner(UpperLeftX, UpperLeftY), corner(UpperRightX, UpperRightY),
                            corner(LowerRightX, LowerRightY), corner(LowerLeftX, LowerLeftY)};
    kestrava::lumaweave::PolygonTriangulator triangulator;
    triangulator.addContour(outline, 4);
    const auto triangles = triangulator.triangulate(kestrava::lumaweave::PolygonTriangulator::oddWinding);
    // Without the clear, the area of the previous outline would stay in a mask that is reused.
    mask->clear();
    polygon.draw(mask, triangles.vertices, triangles.indices);
}
