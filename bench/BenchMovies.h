#pragma once
// Test movies for benchmarks (1080p at 30 fps unless a size or rate is given),
// made with the ffmpeg command line from its moving test pattern: an H.264
// file (B-frames on) and a Hap file, in a temporary folder removed with the
// object.
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

struct BenchMovies {
    std::string folder, h264, hap;

    explicit BenchMovies(int frames, const std::string& size = "1920x1080", int rate = 30)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "lw-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder");
        folder = pattern;
        h264 = folder + "/h264.mp4";
        hap = folder + "/hap.mov";
        const std::string source = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" + size +
                                   ":rate=" + std::to_string(rate) + " -frames:v " + std::to_string(frames);
        run(source + " -c:v libx264 -preset fast -bf 2 -pix_fmt yuv420p " + h264);
        run(source + " -c:v hap -format hap " + hap);
    }
    ~BenchMovies()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    BenchMovies(const BenchMovies&) = delete;
    BenchMovies& operator=(const BenchMovies&) = delete;

    static void run(const std::string& command)
    {
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("failed: " + command);
    }
};
