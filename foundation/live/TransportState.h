#pragma once
// Where Live's transport stands at one moment: a plain value, built once per
// frame by LiveState and passed by value on the main thread.

namespace kestrava::foundation::live {

class TransportState {
public:
    TransportState() = default;
    TransportState(float beat, float tempo, double time, bool playing)
        : beat(beat), tempo(tempo), time(time), playing(playing) {}

    float getBeat() const { return beat; }
    float getTempo() const { return tempo; }
    double getTime() const { return time; } // seconds on the application clock
    bool isPlaying() const { return playing; }

    float beat = 0.0f;
    float tempo = 120.0f;
    double time = 0.0;
    bool playing = false;
};

} // namespace kestrava::foundation::live
