#pragma once
// Publishes the picture that reaches it in a device chain as the output
// "Layer " followed by its layer number + 1, and passes the picture on
// unchanged. Outputs are published once per frame by the core, and stay
// until the program quits. Live device "syphonout", version 1. Main thread,
// context current.
//
// The layer number comes from the device and names a long-lived output, so
// only layers 0 to maxLayer are taken: sweeping the value from Live cannot
// make outputs without end.
#include "plugins/VideoPlugin.h"

class SyphonOut : public Effect {
public:
    SyphonOut();

    int32_t getLayer() const;

    static constexpr int32_t maxLayer = 15;

protected:
    void choiceRefused(size_t entry, int32_t value) override;
    void render(const kestrava::foundation::live::TransportState& transport,
                std::shared_ptr<kestrava::lumaweave::Fbo> input, std::shared_ptr<kestrava::lumaweave::Fbo> output,
                const ImageMap& images) override;
};
