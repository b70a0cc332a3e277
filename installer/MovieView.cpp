/*
 * Plays the first video track of a file into an image that the component paints. load opens the
 * file in the background and starts a timer; its ticks first wait for the loaded flag, then
 * startItem builds the player, and later ticks copy new frames and watch for the end. closeVideo
 * brings the view back to its blank state and serves reloading, failed starts and destruction
 * alike.
 */
#include "installer/MovieView.h"

#include "foundation/Clock.h"
#include "platform/media/MediaAsset.h"
#include "platform/player/Player.h"
#include "platform/player/PlayerItem.h"
#include "platform/player/VideoOutput.h"

#include <algorithm>
#include <cstring>

namespace kestrava::foundation {

namespace {
constexpr int pollHz = 30;
} // namespace

// Mouse events pass through to whatever lies behind the movie.
MovieView::MovieView() { setInterceptsMouseClicks(false, false); }

MovieView::~MovieView() { closeVideo(); }

void MovieView::load(const juce::File& file)
{
    // This also clears playWhenReady, so play() has to be called after load(); otherwise the item
    // starts at rate 0.
    closeVideo();
    asset = std::make_shared<platform::MediaAsset>(file.getFullPathName().toStdString());
    // Each load gets its own flag, and the completion holds that flag rather than the view. A late
    // completion of a cancelled load thus raises a flag nobody polls, even if the view is gone.
    assetLoaded = std::make_shared<std::atomic<bool>>(false);
    // The completion runs on a worker: it only raises the flag the timer polls.
    asset->loadValuesAsynchronously({"tracks", "duration", "playable"},
                                    [flag = assetLoaded] { flag->store(true, std::memory_order_release); });
    startTimerHz(pollHz);
}

void MovieView::startItem()
{
    const auto tracks = asset->tracks(platform::MediaType::Video);
    if (asset->statusOfValue("tracks") != platform::KeyStatus::Loaded || !asset->isPlayable() || tracks.empty()) {
        closeVideo();
        return;
    }
    // Falls back to the track's length when the asset's is invalid or zero: 0 s for the asset and
    // 12 s for the track give 12 s.
    const platform::MediaTime duration =
        asset->duration().valid && asset->duration() > platform::MediaTime::zero() ? asset->duration() : tracks[0].duration;
    auto source = std::make_shared<platform::SourceTrack>(platform::SourceTrack{asset->path(), tracks[0].trackIndex, duration});
    auto composition = std::make_shared<platform::Composition>();
    if (!composition->insertTimeRange({platform::MediaTime::zero(), duration}, source, platform::MediaTime::zero())) {
        closeVideo();
        return;
    }
    item = std::make_shared<platform::PlayerItem>(composition);
    output = std::make_shared<platform::VideoOutput>();
    item->addOutput(output);
    player = std::make_unique<platform::Player>([] { return appTime(); });
    player->replaceCurrentItem(item);
    // Honours a play() that arrived while the file was still opening.
    player->setRate(playWhenReady ? 1.0f : 0.0f);
}

void MovieView::play()
{
    // Does not rewind: to replay after the end, call setPosition(0) first.
    playWhenReady = true;
    ended = false;
    if (player)
        player->setRate(1.0f);
}

void MovieView::setPosition(double seconds)
{
    ended = false;
    // Without a player the position is dropped, so a seek made while the file is still opening has
    // no effect.
    if (player)
        player->seek(platform::MediaTime::fromSeconds(seconds, 600), [](bool) {});
}

// The rate is not set back to 0 at the end, which is why ended is tested too.
bool MovieView::isPlaying() const { return player && player->rate() > 0.0f && !ended; }

void MovieView::closeVideo()
{
    stopTimer();
    player.reset();
    item.reset();
    output.reset();
    if (asset)
        asset->cancelLoading();
    asset.reset();
    assetLoaded.reset();
    playWhenReady = false;
    ended = false;
    if (picture.isValid()) {
        picture = {};
        repaint();
    }
}

void MovieView::timerCallback()
{
    if (!player) {
        if (assetLoaded && assetLoaded->load(std::memory_order_acquire))
            startItem();
        return;
    }
    const platform::MediaTime now = player->currentTime();
    if (now.valid && output->hasNewPixelBufferForItemTime(now)) {
        const auto buffer = output->copyPixelBufferForItemTime(now);
        const int width = buffer ? buffer->width() : 0, height = buffer ? buffer->height() : 0;
        if (width > 0 && height > 0) {
            if (!picture.isValid() || picture.getWidth() != width || picture.getHeight() != height)
                picture = juce::Image(juce::Image::ARGB, width, height, false);
            const juce::Image::BitmapData bitmap(picture, juce::Image::BitmapData::writeOnly);
            // JUCE's ARGB is BGRA in memory on this little-endian machine.
            constexpr int kBand = 64;
            platform::BgraRows band;
            for (int first = 0; first < height; first += kBand) {
                // The last band may be shorter: a height of 1080 gives 16 bands of 64 rows and one
                // of 56.
                const int count = std::min(kBand, height - first);
                int stride = 0;
                const uint8_t* rows = buffer->bgraRows(first, count, stride, band);
                if (!rows)
                    break;
                // Copied row by row because the source stride and the image's line length may
                // differ; a width of 1920 copies 7680 bytes per row.
                for (int y = 0; y < count; ++y)
                    std::memcpy(bitmap.getLinePointer(first + y), rows + size_t(y) * size_t(stride), size_t(width) * 4);
            }
            repaint();
        }
    }
    if (!ended && player->rate() > 0.0f && now.valid && now >= item->duration()) {
        // Set before the callback and not touched after it, so the callback may call setPosition,
        // play or closeVideo without its changes being overwritten.
        ended = true;
        if (onPlaybackStopped)
            onPlaybackStopped();
    }
}

void MovieView::paint(juce::Graphics& g)
{
    if (picture.isValid())
        g.drawImageWithin(picture, 0, 0, getWidth(), getHeight(), juce::RectanglePlacement::centred);
}

} // namespace kestrava::foundation
