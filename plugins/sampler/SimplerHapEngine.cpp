#include "plugins/sampler/SimplerHapEngine.h"

#include "foundation/Console.h"
#include "platform/media/MediaAsset.h"
#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerAsset.h"
#include "renderer/Helpers.h"

#include <stdexcept>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Texture;
using platform::MediaTime;

namespace {

// The file's first video track over the file's whole duration.
std::shared_ptr<const platform::Composition> wholeMovie(const SimplerAsset& asset)
{
    auto composition = std::make_shared<platform::Composition>();
    const MediaTime duration = asset.getAsset()->duration();
    auto source = std::make_shared<platform::SourceTrack>(platform::SourceTrack{asset.getPath(), asset.getTrackIndex(), duration});
    std::string error;
    if (!composition->insertTimeRange({MediaTime::zero(), duration}, source, MediaTime::zero(), &error))
        Console::write(ConsoleMessage(ConsoleError, "Adding video track failed: " + error));
    return composition;
}

} // namespace

SimplerHapVoice::SimplerHapVoice(Simpler* sampler, SimplerHapEngine* engine)
    : SimplerVoice(sampler), engine(engine), player(engine->getMovie())
{
}

void SimplerHapVoice::update(const TransportState& transport)
{
    const SimplerFrame f = engine->voiceFrame(*this, transport);
    opacity = f.opacity;
    if (f.frame == -1) {
        player.clearFrame();
        return;
    }
    player.follow(f.frame, f.opacity, f.speed, engine->frameRate());
}

void SimplerHapVoice::reset()
{
    player.rewind();
    SimplerVoice::reset();
}

SimplerHapEngine::SimplerHapEngine(Simpler* sampler) : SimplerEngine(sampler, sampler->declaredParameters())
{
    const auto asset = getAsset();
    if (!asset || !asset->isLoaded())
        throw std::runtime_error("the movie has not loaded");
    movieTimeline = wholeMovie(*asset);
    player = std::make_unique<SimplerHapPlayer>(movieTimeline);
}

std::shared_ptr<SimplerVoice> SimplerHapEngine::createVoice() { return std::make_shared<SimplerHapVoice>(sampler, this); }

void SimplerHapEngine::draw(const std::shared_ptr<Fbo>& output, const std::shared_ptr<Texture>& texture, int stretch,
                            int blendMode, bool straight, float opacity)
{
    if (!texture || !output)
        return;
    const FloatRect rect = stretchRect(texture->getSize(), output->getSize(), StretchMode(stretch));
    const vec2 size{rect.getWidth(), rect.getHeight()};
    if (blendMode == 2)
        blendProcessor.copy(output, texture, size, straight, opacity);
    else if (blendMode == 1)
        blendProcessor.over(output, texture, size, straight, opacity);
    else
        blendProcessor.add(output, texture, size, straight, opacity);
}

void SimplerHapEngine::drawFrame(const std::shared_ptr<Fbo>& output, int frame, int stretch, float opacity, float speed)
{
    player->follow(frame, opacity, speed, frameRate());
    draw(output, player->getFrameTexture(), stretch, 2, false, opacity);
}

void SimplerHapEngine::render(NoteList notes, const TransportState& transport, std::shared_ptr<Fbo> output,
                              const ImageMap&)
{
    handleNotes(notes, transport);
    if (settings.integer(simpler_settings::PlaybackMode) != 0) {
        const SimplerFrame f = latestNoteFrame(transport);
        if (f.frame != -1)
            drawFrame(output, f.frame, settings.integer(simpler_settings::Stretch), f.opacity, f.speed);
        return;
    }
    // The earliest note first, the newest on top; every active voice is drawn.
    for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
        auto& voice = static_cast<SimplerHapVoice&>(**it);
        if (!voice.isActive(transport))
            continue;
        voice.update(transport);
        draw(output, voice.getFrameTexture(), settings.integer(simpler_settings::Stretch), blending(), true,
             voice.getOpacity());
    }
}
