#pragma once
// Small builders for sampler tests: device parameters from values, notes at a
// time of the application clock, transports at a time, and an engine over a
// fixed movie (25 fps, 100 frames, 4 s unless changed) that draws nothing.
#include "foundation/live/DeviceParam.h"
#include "foundation/live/Note.h"
#include "plugins/sampler/SimplerEngine.h"
#include "plugins/sampler/SimplerTextureBuffer.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace sampler_testing {

using kestrava::foundation::live::DeviceParam;
using kestrava::foundation::live::Note;
using kestrava::foundation::live::TransportState;

// What the frame cache counts for `frames` frames of `width` x `height`.
inline size_t cacheBytes(size_t frames, int width, int height)
{
    return frames * (size_t(width) * size_t(height) * 4 + SimplerTextureBuffer::textureOverhead);
}

inline DeviceParam param(const char* name, std::vector<juce::var> values)
{
    DeviceParam p(name);
    p.values = std::move(values);
    return p;
}

// Transport stopped at 120 BPM unless given, at `time` seconds.
inline TransportState at(double time, float tempo = 120.0f) { return TransportState(0.0f, tempo, time, false); }

inline std::shared_ptr<Note> note(int number, int velocity, double time, float tempo = 120.0f)
{
    return std::make_shared<Note>(number, velocity, at(time, tempo));
}

// The settings a Simpler would hold for its engine.
struct DeviceSettings {
    plugin_params::ParameterSet held{simpler_settings::parameters.data(), simpler_settings::parameters.size()};
};

class FixedMovieEngine : private DeviceSettings, public SimplerEngine {
public:
    FixedMovieEngine() : SimplerEngine(nullptr, DeviceSettings::held) {}
    void setRegion(const SimplerRegion& r) override { regions.push_back(r); }
    bool isReady() override { return true; }
    int loadProgress() override { return 0; }
    void render(NoteList, const TransportState&, std::shared_ptr<kestrava::lumaweave::Fbo>, const ImageMap&) override {}
    // As the device's Simpler reads a setting; false for a name not declared.
    bool set(const char* name, std::vector<juce::var> values)
    {
        const DeviceParam p = param(name, std::move(values));
        bool known = false;
        for (size_t i = 0; i < DeviceSettings::held.size(); ++i)
            if (DeviceSettings::held.spec(i).isNamed(name)) {
                known = true;
                if (DeviceSettings::held.read(i, p))
                    settingChanged(i);
            }
        return known;
    }

    SimplerMovie fixed{25.0f, 100, 4.0};
    std::vector<SimplerRegion> regions;

protected:
    SimplerMovie movie() const override { return fixed; }
};

} // namespace sampler_testing
