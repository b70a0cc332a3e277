#pragma once
// Video feedback: the effect keeps its last result in a floating-point history
// and each frame mixes the new input with that history, read through a small
// zoom-like shift towards an origin, so trails and tunnels build up. The
// output is this frame's input with the history up to the last frame laid
// over it. Live device "feedback", version 2.
//
// The history lives as long as the plugin object and is lost only when the
// input's size changes (both targets are remade, opaque black); `reset` keeps
// it, so Live's transport stops and jumps keep the trails. Two full-size float
// targets per instance, nothing more. Main thread with the OpenGL context
// current.
#include "plugins/VideoPlugin.h"
#include "renderer/Processors.h"

class Feedback : public Effect {
public:
    Feedback();

protected:
    // A missing input gives transparent black and leaves the history alone.
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;

private:
    kestrava::lumaweave::ShaderProcessor feedbackPass;
    kestrava::lumaweave::BlendProcessor blender;
    std::shared_ptr<kestrava::lumaweave::Fbo> history;
    std::shared_ptr<kestrava::lumaweave::Fbo> next;
};
