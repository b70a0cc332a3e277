#pragma once
// The plugin kinds the compositor runs: Effect (a picture in, a picture out)
// and Instrument (notes in, a picture out), on their common base VideoPlugin,
// which keeps the two process-wide placeholder pictures.
//
// The compositor calls Effect::process / Instrument::process once per frame
// for each active device that has such a plugin, with the OpenGL context
// current on the main thread; the plugin's picture is in the output when the
// call returns. Image inputs (sidechains) reach render as a map from input
// name to picture; a picture may be an empty pointer (its track was not drawn
// or does not exist), and plugins must draw something sensible then.
#include "foundation/Plugin.h"
#include "foundation/live/TransportState.h"
#include "plugins/DeclaredParameters.h"
#include "renderer/Renderer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

using ImageMap = std::map<std::string, std::shared_ptr<kestrava::lumaweave::Fbo>>;
using TapBuffers = std::map<uint64_t, std::shared_ptr<kestrava::lumaweave::Fbo>>;

class VideoPlugin : public kestrava::foundation::Plugin {
public:
    VideoPlugin();
    // `parameters`: the plugin's settings (see DeclaredParameters.h);
    // `imageInputs`: its image inputs in the order of the "sidechains" values.
    template <size_t N>
    explicit VideoPlugin(const plugin_params::Spec (&parameters)[N], std::vector<std::string> imageInputs = {})
        : VideoPlugin(parameters, N, std::move(imageInputs))
    {
    }
    template <size_t N>
    explicit VideoPlugin(const std::array<plugin_params::Spec, N>& parameters,
                         std::vector<std::string> imageInputs = {})
        : VideoPlugin(parameters.data(), N, std::move(imageInputs))
    {
    }
    VideoPlugin(const plugin_params::Spec* parameters, size_t count, std::vector<std::string> imageInputs);
    ~VideoPlugin() override;

    // "P" and the mangled class name: the type name of a pointer to the class.
    juce::String getTypeName() const override;
    // Declared names are read into the held settings (each entry of the name,
    // then parameterReceived), "sidechains" binds the image inputs; other
    // names go to setOtherParameter.
    bool setParameter(const juce::String& name,
                      const std::shared_ptr<kestrava::foundation::live::DeviceParam>& param) override;
    // The declared settings and their held values.
    const plugin_params::ParameterSet& declaredParameters() const { return declared; }

    // Opaque black, at the size of the last output: the picture of an image
    // input bound to key 0 (and of an ISF image input without a picture).
    static std::shared_ptr<kestrava::lumaweave::Fbo> getOpaquePlaceholder();
    // Transparent black, same size: the keyer's background when none is bound.
    static std::shared_ptr<kestrava::lumaweave::Fbo> getTransparentPlaceholder();

protected:
    // After a declared entry was read (every frame, as the host sends);
    // `changed` when its held value moved.
    virtual void parameterReceived(size_t /*entry*/, bool /*changed*/) {}
    // A choice sent a whole number outside its range (the setting stayed).
    virtual void choiceRefused(size_t /*entry*/, int32_t /*value*/) {}
    // A name the declarations lack: false unless the plugin takes it.
    virtual bool setOtherParameter(const juce::String& /*name*/,
                                   const std::shared_ptr<kestrava::foundation::live::DeviceParam>& /*param*/)
    {
        return false;
    }
    const plugin_params::ParameterSet& held() const { return declared; }

    // Remakes the placeholders when missing or of another size.
    static void ensurePlaceholders(const ivec2& size);
    // One picture per sidechain entry, in name order: the opaque placeholder
    // for key 0, else the tap picture under the key, else an empty pointer.
    ImageMap buildImageMap(const TapBuffers& tapBuffers) const;
    // The "sidechains" parameter: one Live track id per image input, in the
    // plugin's order. An int binds the input to that track's "Post FX" tap;
    // anything else (or no value) leaves the input's earlier binding.
    void bindSidechains(const kestrava::foundation::live::DeviceParam& param,
                        const std::vector<std::string>& inputNames);

private:
    plugin_params::ParameterSet declared;
    std::vector<std::string> imageInputs;
};

class Effect : public VideoPlugin {
public:
    using VideoPlugin::VideoPlugin;

    // The compositor passes the read side of the track's buffer as input and
    // the write side as output; nothing happens without an output.
    void process(const kestrava::foundation::live::TransportState& transport,
                 std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                 const TapBuffers& tapBuffers);

protected:
    virtual void render(const kestrava::foundation::live::TransportState& transport,
                        std::shared_ptr<kestrava::lumaweave::Fbo> input,
                        std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) = 0;
};

class Instrument : public VideoPlugin {
public:
    using VideoPlugin::VideoPlugin;

    // The compositor has cleared the output unless coversOutput() said the
    // render writes every pixel; nothing happens without an output.
    void process(const kestrava::foundation::live::TransportState& transport,
                 std::shared_ptr<kestrava::lumaweave::Fbo> output, const TapBuffers& tapBuffers);
    // True only when every render overwrites each pixel of its output with
    // blending off, whatever the output held before.
    virtual bool coversOutput() const { return false; }

protected:
    virtual void render(NoteList notes, const kestrava::foundation::live::TransportState& transport,
                        std::shared_ptr<kestrava::lumaweave::Fbo> output, const ImageMap& images) = 0;
};
