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
#include "renderer/Renderer.h"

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
    ~VideoPlugin() override;

    // Opaque black, at the size of the last output: the picture of an image
    // input bound to key 0 (and of an ISF image input without a picture).
    static std::shared_ptr<kestrava::lumaweave::Fbo> getOpaquePlaceholder();
    // Transparent black, same size: the keyer's background when none is bound.
    static std::shared_ptr<kestrava::lumaweave::Fbo> getTransparentPlaceholder();

protected:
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
};

class Effect : public VideoPlugin {
public:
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
