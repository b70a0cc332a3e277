/*
 * Draws a keyed mix in one shader pass: the settings choose one of four shaders, the uniforms for
 * that kind of key are loaded into it, and the pass then reads the input as matte with the
 * background and fill pictures beside it. The table rows are ordered by kind of key, since
 * render() hands them to the shader as ranges.
 */
#include "plugins/Keyer.h"

#include "plugins/ImageInputs.h"

using namespace plugin_params;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::ShaderProcessor;

namespace {

// The luma key's uniforms come first, the colour keys' from ColourKey on.
constexpr Spec parameters[] = {
    choice("keyerType", 0, 0, 1),  // 0 luma, 1 colour
    choice("colorUsing", 0, 0, 2), // 0 RGB, 1 hue, 2 chroma
    number("lumaThreshold").percent().asUniform("threshold"),
    number("lumaSmoothing").percent().asUniform("smoothing"),
    integer("lumaInvert").asUniform("invert"),
    number("colorKeyColor").values(3).asUniform("keyColor"),
    number("colorSmoothing").percent().asUniform("smoothing"),
    number("colorTolerance").percent().asUniform("tolerance"),
};

// Rows are looked up by name at compile time, so a row added to the table moves these indices
// along.
constexpr size_t KeyerType = row(parameters, "keyerType");
constexpr size_t ColorUsing = row(parameters, "colorUsing");
constexpr size_t LumaKey = row(parameters, "lumaThreshold");
constexpr size_t ColourKey = row(parameters, "colorKeyColor");

} // namespace

Keyer::Keyer()
    : Effect(parameters, {"background", "fill"}),
      lumaKey("pass.vert", "keyer.frag"),
      rgbKey("pass.vert", "rgbKeyer.frag"),
      hueKey("pass.vert", "hueKeyer.frag"),
      chromaKey("pass.vert", "chromaKeyer.frag")
{
}

void Keyer::render(const kestrava::foundation::live::TransportState&, std::shared_ptr<Fbo> input,
                   std::shared_ptr<Fbo> output, const ImageMap& images)
{
    auto background = image_inputs::matchingImage(images, "background", output);
    if (!background)
        background = getTransparentPlaceholder();
    auto fill = image_inputs::matchingImage(images, "fill", output);
    if (!fill)
        fill = input;

    ShaderProcessor* pass = &lumaKey;
    if (held().integer(KeyerType) == 0) {
        // The range ends before the colour rows: lumaSmoothing and colorSmoothing share the
        // uniform name "smoothing", and the luma shader must get the first.
        held().setUniforms(lumaKey, LumaKey, ColourKey);
    } else {
        const int32_t method = held().integer(ColorUsing);
        pass = method == 0 ? &rgbKey : method == 1 ? &hueKey : &chromaKey;
        held().setUniforms(*pass, ColourKey);
    }
    image_inputs::passWith(*pass, output, {{"tex0", input}, {"tex1", background}, {"tex2", fill}});
}
