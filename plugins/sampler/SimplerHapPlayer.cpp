/*
 * Steers one platform player towards the frame asked for and picks up the Hap texture at its
 * current time. Each follow call turns a frame number into seconds, sets the rate and seeks when
 * the player is too far off. A seek lowers a shared flag that its completion raises again on the
 * player's worker; until then follow neither steers nor takes a new texture.
 */
#include "plugins/sampler/SimplerHapPlayer.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "media/HapDecoder.h"

#include <cmath>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;
using platform::MediaTime;

namespace {
constexpr double kDriftBeforeSeek = 0.1; // seconds
}

SimplerHapPlayer::SimplerHapPlayer(const std::shared_ptr<const platform::Composition>& movie,
                                   platform::Player::Clock clock, SeekFailed seekFailed)
    : seekFailed(std::move(seekFailed)),
      decoder(std::make_shared<HapDecoder>()),
      item(std::make_shared<platform::PlayerItem>(movie)),
      player(clock ? std::move(clock) : platform::Player::Clock([] { return kestrava::foundation::appTime(); }),
             [](const std::string& error) { Console::write(ConsoleMessage(ConsoleError, error)); })
{
    // Attached before the worker sees the item, so its first frames land.
    item->addOutput(decoder->output());
    player.replaceCurrentItem(item);
}

SimplerHapPlayer::~SimplerHapPlayer()
{
    player.replaceCurrentItem(nullptr);
    item->removeOutput(decoder->output());
}

void SimplerHapPlayer::setRate(float rate)
{
    // Speeds come from notes and tempos: a player never runs at a non-number.
    if (!std::isfinite(rate))
        rate = 0.0f;
    if (player.rate() != rate)
        player.setRate(rate);
}

// Two seeks in a row get serials 1 and 2: the completion of 1 finds 2 stored and leaves the flag
// down, so follow waits for the completion of 2.
void SimplerHapPlayer::seek(const MediaTime& target)
{
    flags->seekDone.store(false, std::memory_order_release);
    const uint64_t serial = flags->serial.fetch_add(1, std::memory_order_acq_rel) + 1;
    player.seek(target, [shared = flags, serial, failed = seekFailed](bool finished) {
        if (!finished && failed)
            failed();
        if (shared->serial.load(std::memory_order_acquire) == serial)
            shared->seekDone.store(true, std::memory_order_release);
    });
}

void SimplerHapPlayer::follow(int frame, float opacity, float speed, float frameRate)
{
    const MediaTime duration = item->duration();
    const int32_t timescale = duration.valid && duration.timescale > 0 ? duration.timescale : 600;
    const float t = float(frame) / frameRate;
    const MediaTime target = MediaTime::fromSeconds(t, timescale);
    MediaTime current = player.currentTime();
    if (!current.valid)
        current = MediaTime::zero();
    if (isSeekDone()) {
        if (opacity > 0.0f && target.valid && target <= duration) {
            setRate(speed);
            // A running player closes a small drift by itself; a still one
            // (a held frame) never does, so it goes to the very frame.
            const bool still = player.rate() == 0.0f;
            // At 30 frames per second frame 45 lies at 1.5 s. A running player at 1.45 s is left
            // alone, one at 1.3 s seeks; the 1e-6 lets a still one at 1.49999999 s count as on
            // frame 45, not 44.
            const bool drifted = still ? std::floor(current.seconds() * frameRate + 1e-6) != double(frame)
                                       : std::fabs(double(t) - current.seconds()) > kDriftBeforeSeek;
            if (drifted)
                seek(target);
        } else {
            hasFrame = false;
            setRate(0.0f);
            // Near the start no further seek is made, however often follow is called with nothing
            // to show.
            if (current.seconds() > kDriftBeforeSeek)
                seek(MediaTime::make(0, timescale));
        }
    }
    // Asked again, since a seek may just have been started above; current was read before it.
    if (opacity > 0.0f && isSeekDone())
        if (auto texture = decoder->frameTexture(current)) {
            frameTexture = std::move(texture);
            hasFrame = true;
        }
}

// Unlike follow, seeks even while another seek is in flight.
void SimplerHapPlayer::rewind()
{
    setRate(0.0f);
    hasFrame = false;
    const MediaTime duration = item->duration();
    seek(MediaTime::make(0, duration.valid && duration.timescale > 0 ? duration.timescale : 600));
}
