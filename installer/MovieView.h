#pragma once
// A silent movie shown in a component, without controls: the setup
// assistant's instruction video. It plays through the media layer (a worker
// decodes ahead; the message thread only takes finished pictures at about
// 30 Hz) and draws each picture centred and fitted with its aspect kept.
// A file that cannot be played leaves the view empty, unreported.
// Message thread only.
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <memory>

namespace platform {
class MediaAsset;
class Player;
class PlayerItem;
class VideoOutput;
} // namespace platform

namespace kestrava::foundation {

class MovieView : public juce::Component, private juce::Timer {
public:
    MovieView();
    ~MovieView() override;

    // Starts opening the file; it plays once opened.
    void load(const juce::File& file);
    // Plays from where it is; the end holds the last picture and calls
    // onPlaybackStopped once.
    void play();
    void setPosition(double seconds);
    // Stops and forgets the file and its picture.
    void closeVideo();
    bool isPlaying() const;
    bool hasPicture() const { return picture.isValid(); }

    std::function<void()> onPlaybackStopped;

    void paint(juce::Graphics& g) override;

private:
    void timerCallback() override;
    void startItem();

    std::shared_ptr<platform::MediaAsset> asset;
    std::shared_ptr<std::atomic<bool>> assetLoaded;
    std::unique_ptr<platform::Player> player;
    std::shared_ptr<platform::PlayerItem> item;
    std::shared_ptr<platform::VideoOutput> output;
    juce::Image picture;
    bool playWhenReady = false;
    bool ended = false;
};

} // namespace kestrava::foundation
