// Soak with set churn: the built application runs for a long time while a
// process playing Live's control surface keeps changing the set, and the
// application's resident memory and thread count are sampled from outside.
//
// Every second the set is replaced by a new one: 2 to 9 audio tracks under
// ids never used before, each with a video effect (a different class each
// time) and a session clip playing one of two movies, or a file that is
// nowhere; the transport plays. Every 30th second the surface asks for a
// refresh and sends the whole set again, as when a set is loaded in Live.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/Lumaweave/set_churn_soak
//       build/Lumaweave/Lumaweave <minutes> [<seconds between samples>]
//
// (scripts/soak.sh does this.) Prints one line per sample, then the growth of
// resident memory per minute over the run's second half. Each sample also
// grabs the screen: the share of strongly coloured pixels (the movies are red
// and blue, the window's own parts grey) and whether the picture differs from
// the last sample's show that the churned sets are being drawn.
#include "tests/Lumaweave/LiveSetPeer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using testing_support::OscArg;

namespace {

struct Sample {
    double minutes;
    double residentMb;
    int threads;
};

// The frame rate the application last reported to the status device; -1 for none.
double reportedFramesPerSecond(const testing_support::OscTestPeer& devices, int32_t statusId)
{
    double fps = -1;
    for (const auto& m : devices.messages())
        if (m.address == "/kestrava/response" && m.args.size() >= 3 && m.args[0].i == statusId &&
            m.args[1].s == "fps")
            fps = m.args[2].f;
    return fps;
}

// The screen, scaled down, as RGB bytes; empty when it cannot be grabbed.
std::vector<unsigned char> grabScreen()
{
    constexpr int width = 64, height = 48;
    const char* display = std::getenv("DISPLAY");
    if (!display)
        return {};
    const std::string command = std::string("ffmpeg -loglevel error -f x11grab -i ") + display +
                                " -frames:v 1 -vf scale=" + std::to_string(width) + ":" + std::to_string(height) +
                                " -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::vector<unsigned char> pixels(width * height * 3);
    const size_t got = std::fread(pixels.data(), 1, pixels.size(), pipe);
    pclose(pipe);
    if (got != pixels.size())
        return {};
    return pixels;
}

double colouredShare(const std::vector<unsigned char>& pixels)
{
    size_t coloured = 0;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) {
        const int r = pixels[i], g = pixels[i + 1], b = pixels[i + 2];
        if (std::max({r, g, b}) - std::min({r, g, b}) > 60)
            ++coloured;
    }
    return pixels.empty() ? 0.0 : 100.0 * double(coloured) / double(pixels.size() / 3);
}

// Mean absolute difference per channel byte.
double difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    if (a.size() != b.size() || a.empty())
        return 0.0;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

// VmRSS (MB) and Threads of a process, from /proc.
bool readStatus(pid_t pid, Sample& sample)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    bool rss = false, threads = false;
    while (status >> key) {
        if (key == "VmRSS:") {
            double kb = 0;
            status >> kb;
            sample.residentMb = kb / 1024.0;
            rss = true;
        } else if (key == "Threads:") {
            status >> sample.threads;
            threads = true;
        }
        status.ignore(1 << 20, '\n');
    }
    return rss && threads;
}

// Least-squares slope of resident memory over time, MB per minute.
double slope(const std::vector<Sample>& samples)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const auto& s : samples) {
        n += 1;
        sx += s.minutes;
        sy += s.residentMb;
        sxx += s.minutes * s.minutes;
        sxy += s.minutes * s.residentMb;
    }
    const double d = n * sxx - sx * sx;
    return d > 0 ? (n * sxy - sx * sy) / d : 0.0;
}

class Churn {
public:
    Churn(app_test::LiveSetPeer& surface, std::vector<std::string> movies)
        : surface(surface), movies(std::move(movies))
    {
    }

    void nextSet(int cycle)
    {
        static const std::pair<const char*, int> effects[] = {
            {"colorcontrol", 1}, {"hatch", 1},     {"blur", 2},       {"brightnessContrast", 2}, {"mirror", 2},
            {"pixelate", 3},     {"transform", 3}, {"hueSaturation", 2}, {"wavvy", 2},           {"bend", 1}};
        const int tracks = 2 + cycle % 8;
        std::vector<OscArg> ids{OscArg::int32(steadyId)};
        for (int n = 0; n < tracks; ++n)
            ids.push_back(OscArg::int32(nextId + n * 10));
        song("tracks", ids);
        // One track stays through the churn with the red movie, so that the
        // screen shows whether the set is drawn at all: the others are
        // replaced before their movies have a frame to show.
        object("track", steadyId, "type", {OscArg::int32(1)});
        object("track", steadyId, "volume", {OscArg::float32(0.85f)});
        object("track", steadyId, "output_routing_type", {OscArg::int32(masterId), OscArg::int32(0)});
        playLooping(steadyId, steadyId + 2, steadyId + 3, movies[0]);
        for (int n = 0; n < tracks; ++n) {
            const int32_t track = nextId + n * 10, device = track + 1, slot = track + 2, clip = track + 3;
            const auto& [effect, version] = effects[size_t(cycle + n) % std::size(effects)];
            object("track", track, "type", {OscArg::int32(1)});
            object("track", track, "name", {OscArg::string("Track " + std::to_string(track))});
            object("track", track, "volume", {OscArg::float32(0.85f)});
            object("track", track, "output_routing_type", {OscArg::int32(masterId), OscArg::int32(0)});
            object("chain", track, "devices", {OscArg::int32(device)});
            object("native_device", device, "is_active", {OscArg::int32(1)});
            object("device", device, "class", {OscArg::string(effect)});
            object("device", device, "role", {OscArg::string("audio_effect")});
            object("device", device, "app", {OscArg::int32(1)});
            object("device", device, "version", {OscArg::int32(version)});
            surface.send("/kestrava/device", {OscArg::float32(0), OscArg::int32(device), OscArg::string("params"),
                                              OscArg::string("dryWet"), OscArg::float32(1.0f)});
            const std::string file = (cycle + n) % 3 == 2 ? "/nowhere/missing-" + std::to_string(clip) + ".mov"
                                                          : movies[size_t(n) % movies.size()];
            playLooping(track, slot, clip, file);
        }
        nextId += tracks * 10;
    }

    void startSet()
    {
        song("master_track", {OscArg::int32(masterId)});
        object("track", masterId, "volume", {OscArg::float32(0.85f)});
        // The handshake's set colours the master orange, which would hide
        // every track: the master's chain holds only a status device, to
        // which the application reports its frame rate.
        object("chain", masterId, "devices", {OscArg::int32(statusId)});
        object("device", statusId, "role", {OscArg::string("status")});
        song("tempo", {OscArg::float32(120.0f), OscArg::float32(0.0f)});
        song("is_playing", {OscArg::int32(1), OscArg::float32(0.0f)});
    }

private:
    // A session clip looping over the movie's 4 s (an unwarped clip's loop is
    // in seconds), so that it has a frame to show however long the transport
    // has run.
    void playLooping(int32_t track, int32_t slot, int32_t clip, const std::string& file)
    {
        object("clip_slot", slot, "clip", {OscArg::int32(clip)});
        object("clip", clip, "file_path", {OscArg::string(file)});
        object("clip", clip, "start_time", {OscArg::float32(0)});
        object("clip", clip, "looping", {OscArg::int32(1)});
        object("clip", clip, "loop_start", {OscArg::float32(0)});
        object("clip", clip, "loop_end", {OscArg::float32(4)});
        object("clip", clip, "playing_mode", {OscArg::int32(2)});
        object("track", track, "clip_slots", {OscArg::int32(slot)});
        object("track", track, "playing_slot_index", {OscArg::int32(0)});
    }

    void song(const std::string& property, std::vector<OscArg> values)
    {
        std::vector<OscArg> args{OscArg::float32(1.0f), OscArg::float32(0.0f), OscArg::string(property)};
        args.insert(args.end(), values.begin(), values.end());
        surface.send("/kestrava/song", std::move(args));
    }
    void object(const std::string& route, int32_t id, const std::string& property, std::vector<OscArg> values)
    {
        std::vector<OscArg> args{OscArg::float32(1.0f), OscArg::float32(0.0f), OscArg::int32(id),
                                 OscArg::string(property)};
        args.insert(args.end(), values.begin(), values.end());
        surface.send("/kestrava/" + route, std::move(args));
    }

public:
    static constexpr int32_t statusId = 7;

private:
    static constexpr int32_t masterId = 1, steadyId = 500;
    app_test::LiveSetPeer& surface;
    const std::vector<std::string> movies;
    int32_t nextId = 1000;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <Lumaweave binary> <minutes> [<seconds between samples>]\n", argv[0]);
        return 2;
    }
    const std::string app = argv[1];
    const double minutes = std::atof(argv[2]);
    const double every = argc > 3 ? std::atof(argv[3]) : 30.0;

    char folder[] = "/tmp/lw-soak-XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    const std::string root = folder;
    std::vector<std::string> movies;
    for (const char* colour : {"red", "blue"}) {
        const std::string path = root + "/" + colour + ".mov";
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i color=c=" + std::string(colour) +
                                 ":s=320x180:r=30:d=4 -c:v libx264 -pix_fmt yuv420p " + path;
        if (std::system(make.c_str()) != 0)
            return 1;
        movies.push_back(path);
    }

    const pid_t pid = fork();
    if (pid == 0) {
        // A home of its own: the settings of a fresh machine.
        setenv("HOME", root.c_str(), 1);
        unsetenv("XDG_CONFIG_HOME");
        std::freopen("/dev/null", "w", stdout);
        execl(app.c_str(), app.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto sleep = [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); };
    app_test::LiveSetPeer surface(sleep);
    if (!surface.handshake(true, 30.0)) {
        std::fprintf(stderr, "the application never asked for the set\n");
        kill(pid, SIGKILL);
        return 1;
    }
    // Where the application sends its answers to Live's devices.
    testing_support::OscTestPeer devices(35000);
    Churn churn(surface, movies);
    churn.startSet();

    std::printf("minutes  resident_MB  threads  coloured_%%  picture_change  frames_per_s\n");
    std::vector<Sample> samples;
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 60.0;
    };
    double nextSample = 0;
    bool alive = true;
    std::vector<unsigned char> lastPicture;
    int grabbed = 0, colouredSamples = 0, changedSamples = 0;
    for (int cycle = 0; elapsed() < minutes; ++cycle) {
        if (waitpid(pid, nullptr, WNOHANG) != 0) {
            alive = false;
            break;
        }
        if (cycle % 30 == 29) {
            // A set loaded in Live: the whole set again, into a fresh model.
            surface.peer().clear();
            surface.surfaceSays({OscArg::string("refreshneeded")});
            surface.waitUntil([&] { return surface.count("/kestrava/refresh") > 0; }, 5.0);
            churn.startSet();
            churn.nextSet(cycle);
            surface.surfaceSays({OscArg::string("refreshdone")});
        } else {
            churn.nextSet(cycle);
        }
        // Live's surface repeats its version while it runs: fifteen silent
        // seconds and the application stops drawing the set.
        surface.surfaceSays({OscArg::string("version"), OscArg::string("2.2.3")});
        surface.peer().clear(); // the registrations and responses would pile up here
        if (elapsed() >= nextSample) {
            Sample s{elapsed(), 0, 0};
            if (readStatus(pid, s)) {
                samples.push_back(s);
                const auto picture = grabScreen();
                const double coloured = colouredShare(picture);
                const double change = difference(picture, lastPicture);
                if (!picture.empty()) {
                    ++grabbed;
                    colouredSamples += coloured > 0;
                    changedSamples += change > 0;
                    lastPicture = picture;
                }
                std::printf("%7.1f  %11.1f  %7d  %10.1f  %14.2f  %12.1f\n", s.minutes, s.residentMb, s.threads,
                            coloured, change, reportedFramesPerSecond(devices, Churn::statusId));
                devices.clear();
                std::fflush(stdout);
            }
            nextSample += every / 60.0;
        }
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    std::system(("rm -rf " + root).c_str());
    if (!alive) {
        std::printf("the application ended during the soak\n");
        return 1;
    }
    const std::vector<Sample> secondHalf(samples.begin() + long(samples.size() / 2), samples.end());
    std::printf("resident memory growth: %.2f MB/min over the whole run, %.2f MB/min over its second half\n",
                slope(samples), slope(secondHalf));
    std::printf("screen grabbed at %d of %zu samples: coloured pixels in %d, a picture other than the last in %d\n",
                grabbed, samples.size(), colouredSamples, changedSamples);
    return 0;
}
