#include "media/AvfPlayer.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "media/PictureSerial.h"
#include "media/PictureUpload.h"
#include "renderer/Renderer.h"

#include <algorithm>
#include <cmath>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using kestrava::foundation::live::TransportState;
using kestrava::lumaweave::PendingTexture;
using kestrava::lumaweave::PixelFrame;
using kestrava::lumaweave::Renderer;
using kestrava::lumaweave::Texture;
using kestrava::lumaweave::uploadOf;
using platform::MediaTime;

namespace {

// The single-precision thresholds, widened as the comparisons see them.
constexpr double kLeaveAlone = double(0.06f);
constexpr double kSeekAbove = 0.5;
constexpr double kSeekQuiet = 2.0;
constexpr double kNudgeQuiet = 1.0;
constexpr double kSeekInterval = 4.0;
constexpr double kMaxNudge = 0.2;

} // namespace

AvfPlayer::AvfPlayer(Clock clock)
    : player(clock ? std::move(clock) : Clock([] { return kestrava::foundation::appTime(); }),
             [](const std::string& error) { Console::write(ConsoleMessage(ConsoleError, error)); }),
      videoOutput(std::make_shared<platform::VideoOutput>()),
      hapDecoder(std::make_shared<HapDecoder>())
{
    // Pictures go to the GPU on the renderer's upload threads while they wait
    // for their time, so that taking one costs the frame loop no copy.
    const auto uploader = Renderer::get() ? Renderer::get()->getTextureUploader() : nullptr;
    if (uploader)
        videoOutput->setPrepare([uploader](const std::shared_ptr<const platform::NativePicture>& picture) {
            return std::static_pointer_cast<void>(uploader->submit(uploadOf(*picture), picture));
        });
}

AvfPlayer::~AvfPlayer() { setItem(nullptr); }

bool AvfPlayer::isReady() const
{
    const auto current = player.currentItem();
    return current && current->status() == platform::PlayerItem::Status::ReadyToPlay;
}

void AvfPlayer::setItem(std::shared_ptr<platform::PlayerItem> item)
{
    if (const auto old = player.currentItem()) {
        old->removeOutput(hapDecoder->output());
        old->removeOutput(videoOutput);
    }
    flags->generation.fetch_add(1, std::memory_order_acq_rel);
    flags->seeking.store(false, std::memory_order_release);
    flags->prerolled.store(false, std::memory_order_release);
    videoOutput->flush();
    hapDecoder->output()->flush();
    // Attached before the worker sees the item, so its first pictures land.
    if (item) {
        item->addOutput(hapDecoder->output());
        item->addOutput(videoOutput);
    }
    player.replaceCurrentItem(std::move(item));
    lastSeekTime = never;
    lastNudgeTime = never;
    needsSeek = true;
}

MediaTime AvfPlayer::currentTime() const { return player.currentTime(); }

void AvfPlayer::setRate(float rate)
{
    if (player.rate() != rate)
        player.setRate(rate);
}

bool AvfPlayer::startSeek(const MediaTime& target, bool preroll)
{
    if (isSeeking() || !target.valid || !player.currentItem())
        return false;
    flags->seeking.store(true, std::memory_order_release);
    const uint64_t generation = flags->generation.load(std::memory_order_acquire);
    player.seek(target, [state = flags, generation, preroll](bool finished) {
        if (state->generation.load(std::memory_order_acquire) != generation)
            return;
        if (preroll)
            state->prerolled.store(finished, std::memory_order_release);
        state->seeking.store(false, std::memory_order_release);
    });
    return true;
}

bool AvfPlayer::seek(const MediaTime& target) { return startSeek(target, false); }

bool AvfPlayer::seekToSeconds(float seconds)
{
    return std::isfinite(seconds) && seek(MediaTime::fromSeconds(seconds, 1000));
}

void AvfPlayer::prerollSeek(const MediaTime& target)
{
    if (isSeeking() || isPrerolled())
        return;
    setRate(0.0f);
    // The worker decodes ahead of a finished seek whatever the rate, which is
    // what a preroll at rate 1 asks for.
    if (startSeek(target, true))
        player.preroll();
}

void AvfPlayer::reset()
{
    lastSeekTime = never;
    lastNudgeTime = never;
    needsSeek = true;
}

std::shared_ptr<Texture> AvfPlayer::newestFrame()
{
    MediaTime t = player.currentTime();
    if (!t.valid)
        t = MediaTime::zero();
    // A texture taken here is refilled only once its last holder lets it go,
    // so a picture held keeps its texels.
    const auto named = [this](std::shared_ptr<Texture> picture) {
        if (picture)
            serial = newPictureSerial();
        return picture;
    };
    if (videoOutput->hasNewPixelBufferForItemTime(t)) {
        if (const auto taken = videoOutput->takeForItemTime(t); taken.buffer) {
            if (const auto uploaded = std::static_pointer_cast<PendingTexture>(taken.prepared))
                if (auto texture = uploaded->take())
                    return named(std::move(texture));
            Renderer* renderer = Renderer::get();
            if (!renderer)
                return {};
            return named(renderer->CreateTexture(uploadOf(*taken.buffer)));
        }
    }
    // Every Hap picture is made by an upload, here or ahead; a failed one
    // leaves no picture.
    const uint64_t uploads = hapDecoder->uploads();
    auto picture = hapDecoder->frameTexture(t);
    if (hapDecoder->uploads() != uploads)
        serial = newPictureSerial();
    return picture;
}

void AvfPlayer::sync(const TransportState& transport, bool allowSeek, float targetSeconds, float rate)
{
    const auto current = player.currentItem();
    if (!current)
        return;
    const MediaTime t = player.currentTime();
    int32_t timescale = t.timescale;
    if (timescale == 1)
        timescale = current->duration().timescale;
    if (timescale <= 0)
        return;
    // Targets and rates come from the peer's tempo and markers: never seek to,
    // or play at, something that is not a number.
    if (!std::isfinite(targetSeconds) || !std::isfinite(rate)) {
        setRate(0.0f);
        return;
    }
    const MediaTime target = MediaTime::fromSeconds(targetSeconds, timescale);

    if (!transport.isPlaying()) {
        setRate(0.0f);
        if (allowSeek && t != target)
            seek(target);
        return;
    }
    if (t == MediaTime::zero()) {
        setRate(rate);
        return;
    }
    const double now = transport.getTime();
    if (std::fabs(double(lastSeekTime) - now) < kSeekQuiet || std::fabs(double(lastNudgeTime) - now) < kNudgeQuiet)
        return;
    const double diff = double(targetSeconds) - t.seconds();
    const double d = std::fabs(diff);
    if (d < kLeaveAlone) {
        setRate(rate);
        return;
    }
    if (d < kSeekAbove && !needsSeek) {
        setRate(float(double(rate) + std::clamp(2.0 * diff, -kMaxNudge, kMaxNudge)));
        lastNudgeTime = float(now);
        return;
    }
    if (allowSeek && (needsSeek || (d > kSeekAbove && std::fabs(double(lastSeekTime) - now) > kSeekInterval))) {
        setRate(rate);
        if (isSeeking())
            return;
        seek(target);
        lastNudgeTime = never;
        lastSeekTime = float(now);
        needsSeek = false;
    }
}
