/*
 * Draws a loaded Hap movie for Simpler, steering players to the frames its notes call for. The
 * constructor lays the movie out as one timeline, from which the engine's own player is built. In
 * playback modes other than 0 render moves that player to the latest note's frame; in mode 0 each
 * active voice steers a player of its own and the results are layered.
 */
#include "plugins/sampler/SimplerHapEngine.h"

#include "foundation/Console.h"
#include "platform/media/MediaAsset.h"
#include "plugins/Simpler.h"
#include "plugins/sampler/SimplerAsset.h"
#include "plugins/sampler/SimplerDraw.h"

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
    // The same length serves as source and inserted range, both from zero, so a time in the
    // composition is the same time in the file.
    const MediaTime duration = asset.getAsset()->duration();
    auto source = std::make_shared<platform::SourceTrack>(platform::SourceTrack{asset.getPath(), asset.getTrackIndex(), duration});
    std::string error;
    if (!composition->insertTimeRange({MediaTime::zero(), duration}, source, MediaTime::zero(), &error))
        Console::write(ConsoleMessage(ConsoleError, "Adding video track failed: " + error));
    return composition;
}

} // namespace

// A player per voice lets overlapping notes stand at different frames. The engine is held by plain
// pointer and must outlive the voice's updates.
SimplerHapVoice::SimplerHapVoice(Simpler* sampler, SimplerHapEngine* engine)
    : SimplerVoice(sampler), engine(engine), player(engine->getMovie())
{
}

void SimplerHapVoice::update(const TransportState& transport)
{
    const SimplerFrame f = engine->voiceFrame(*this, transport);
    // Set before the early return, so getOpacity does not keep an old value when there is nothing
    // to show.
    opacity = f.opacity;
    if (f.frame == -1) {
        player.clearFrame();
        return;
    }
    player.follow(f.frame, f.opacity, f.speed, engine->frameRate());
}

void SimplerHapVoice::reset()
{
    // The player is kept and rewound, not rebuilt.
    player.rewind();
    SimplerVoice::reset();
}

SimplerHapEngine::SimplerHapEngine(Simpler* sampler) : SimplerEngine(sampler, sampler->declaredParameters())
{
    const auto asset = getAsset();
    // The timeline needs the asset's duration and track, so an engine cannot be made before
    // loading is done; the caller has to expect the exception.
    if (!asset || !asset->isLoaded())
        throw std::runtime_error("the movie has not loaded");
    movieTimeline = wholeMovie(*asset);
    player = std::make_unique<SimplerHapPlayer>(movieTimeline);
}

std::shared_ptr<SimplerVoice> SimplerHapEngine::createVoice() { return std::make_shared<SimplerHapVoice>(sampler, this); }

void SimplerHapEngine::drawFrame(const std::shared_ptr<Fbo>& output, int frame, int stretch, float opacity, float speed)
{
    // Steer first, then ask for the texture. While the player has none to give, nothing is drawn.
    player->follow(frame, opacity, speed, frameRate());
    const auto texture = player->getFrameTexture();
    if (texture)
        simpler_draw::frame(blendProcessor, output, texture, texture->getSize(), stretch, simpler_draw::Copy, false,
                            opacity);
}

void SimplerHapEngine::render(NoteList notes, const TransportState& transport, std::shared_ptr<Fbo> output,
                              const ImageMap&)
{
    handleNotes(notes, transport);
    const int stretch = settings.integer(simpler_settings::Stretch);
    // With frame -1 this path leaves both the player and the output untouched.
    if (settings.integer(simpler_settings::PlaybackMode) != 0) {
        const SimplerFrame f = latestNoteFrame(transport);
        if (f.frame != -1)
            drawFrame(output, f.frame, stretch, f.opacity, f.speed);
        return;
    }
    // The earliest note first, the newest on top; every active voice is drawn.
    for (auto it = voices.rbegin(); it != voices.rend(); ++it) {
        // The cast relies on createVoice, which makes no other kind of voice.
        auto& voice = static_cast<SimplerHapVoice&>(**it);
        if (!voice.isActive(transport))
            continue;
        // Must come before the texture and opacity are read, as it sets both for this moment.
        // Inactive voices are neither steered nor drawn.
        voice.update(transport);
        if (const auto texture = voice.getFrameTexture())
            simpler_draw::frame(blendProcessor, output, texture, texture->getSize(), stretch,
                                blending() == 1 ? simpler_draw::Over : simpler_draw::Add, true, voice.getOpacity());
    }
}
