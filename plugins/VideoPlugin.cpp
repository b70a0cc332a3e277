/*
 * Takes in parameters, binds sidechain inputs and starts each frame's render for effects and
 * instruments. A parameter is offered to the declared ones first, then to the sidechain inputs,
 * then to the subclass. Each process call prepares the placeholders, resolves the sidechains to
 * pictures and calls the subclass's render. The placeholders and the plugin count are shared by
 * all plugins without a lock, so plugins have to be made, run and destroyed on one thread.
 */
#include "plugins/VideoPlugin.h"

#include "foundation/TapKey.h"
#include "renderer/Helpers.h"

#include <typeinfo>

using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Renderer;

namespace {

struct PlaceholderFbos {
    std::shared_ptr<Fbo> opaque;
    std::shared_ptr<Fbo> transparent;
};

PlaceholderFbos placeholders;
// Each constructor adds one and the destructor takes one off; a constructor that skipped this
// would let the placeholders go too early.
int livePlugins = 0;

} // namespace

VideoPlugin::VideoPlugin()
{
    ++livePlugins;
}

VideoPlugin::VideoPlugin(const plugin_params::Spec* specs, size_t count, std::vector<std::string> inputs)
    : declared(specs, count), imageInputs(std::move(inputs))
{
    ++livePlugins;
}

juce::String VideoPlugin::getTypeName() const
{
    // Dereferencing this gives the type of the actual subclass; how the name is spelled depends on
    // the compiler.
    return juce::String("P") + typeid(*this).name();
}

bool VideoPlugin::setParameter(const juce::String& name,
                               const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param)
{
    // The loop does not stop at a match, so every row that answers to the name reads the value.
    // parameterReceived is called for unchanged values too.
    bool known = false;
    if (param != nullptr)
        for (size_t i = 0; i < declared.size(); ++i)
            if (declared.spec(i).isNamed(name)) {
                known = true;
                const bool changed = declared.read(i, *param);
                parameterReceived(i, changed);
                if (const auto refused = declared.refusedChoice(i, *param))
                    choiceRefused(i, *refused);
            }
    if (known)
        return true;
    if (name == "sidechains" && !imageInputs.empty()) {
        // A null value is still accepted as handled, but leaves the bindings alone.
        if (param != nullptr)
            bindSidechains(*param, imageInputs);
        return true;
    }
    return setOtherParameter(name, param);
}

VideoPlugin::~VideoPlugin()
{
    // The last plugin takes the placeholders' GPU memory with it; holders of
    // their own pointers keep theirs.
    if (--livePlugins == 0)
        placeholders = {};
}

std::shared_ptr<Fbo> VideoPlugin::getOpaquePlaceholder()
{
    return placeholders.opaque;
}

std::shared_ptr<Fbo> VideoPlugin::getTransparentPlaceholder()
{
    return placeholders.transparent;
}

void VideoPlugin::ensurePlaceholders(const ivec2& size)
{
    Renderer* renderer = Renderer::get();
    // Without a renderer the placeholders stay as they are, which may be null.
    if (renderer == nullptr)
        return;
    if (needsResize(placeholders.opaque, size))
        placeholders.opaque = renderer->CreateFbo(size);
    if (needsResize(placeholders.transparent, size)) {
        placeholders.transparent = renderer->CreateFbo(size);
        placeholders.transparent->clear();
    }
}

ImageMap VideoPlugin::buildImageMap(const TapBuffers& tapBuffers) const
{
    ImageMap images;
    for (const auto& [name, key] : sidechains) {
        // Key 0 gets the opaque placeholder. Another key whose tap is absent from this frame's
        // buffers gives null, so a render has to cope with null entries.
        if (key == 0) {
            images[name] = placeholders.opaque;
        } else {
            const auto tap = tapBuffers.find(key);
            images[name] = tap != tapBuffers.end() ? tap->second : nullptr;
        }
    }
    return images;
}

void VideoPlugin::bindSidechains(const kestrava::foundation::live::DeviceParam& param,
                                 const std::vector<std::string>& inputNames)
{
    for (size_t i = 0; i < inputNames.size(); ++i) {
        // Entry i belongs to input i. A missing entry comes back as an empty var, which is not an
        // int, so that input keeps its binding.
        const juce::var trackId = param.getVar(int(i), juce::var());
        if (trackId.isInt())
            setSidechain(kestrava::foundation::tapKey(int64_t(int(trackId)), "Post FX"), inputNames[i]);
    }
}

void Effect::process(const kestrava::foundation::live::TransportState& transport, std::shared_ptr<Fbo> input,
                     std::shared_ptr<Fbo> output, const TapBuffers& tapBuffers)
{
    if (output == nullptr)
        return;
    // Has to come before buildImageMap, which copies the placeholder pointer into the map.
    ensurePlaceholders(output->getSize());
    render(transport, std::move(input), std::move(output), buildImageMap(tapBuffers));
}

void Instrument::process(const kestrava::foundation::live::TransportState& transport, std::shared_ptr<Fbo> output,
                         const TapBuffers& tapBuffers)
{
    if (output == nullptr)
        return;
    ensurePlaceholders(output->getSize());
    render(getNotes(), transport, std::move(output), buildImageMap(tapBuffers));
}
