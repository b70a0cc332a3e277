#pragma once
// The core test with generated test movies for the tracks' clips, the movie's
// 64 x 48 as the render size (in the 32 x 32 view a band of 32 x 24, rows 4 to
// 27), and Live's messages stamped with Live's clock, which is this
// process's: no offset to learn.
#include "foundation/Clock.h"
#include "media/AssetCache.h"
#include "tests/engine/CoreTest.h"
#include "tests/media/PlaybackTest.h"

#include <string>
#include <vector>

namespace core_testing {

class MovieOscTest : public CoreTest {
protected:
    static void SetUpTestSuite()
    {
        CoreTest::SetUpTestSuite();
        movies = new testing_support::TestMovies;
    }
    static void TearDownTestSuite()
    {
        delete movies;
        movies = nullptr;
    }
    void SetUp() override
    {
        CoreTest::SetUp();
        drawSize = {64, 48};
    }
    void TearDown() override
    {
        CoreTest::TearDown();
        assetCache.clear();
    }

    static float liveTime() { return float(kestrava::foundation::appTime()); }
    void songAt(float beat, const std::string& property, std::vector<testing_support::OscArg> values)
    {
        std::vector<testing_support::OscArg> args{f(liveTime()), f(beat), s(property)};
        args.insert(args.end(), values.begin(), values.end());
        toCore("/kestrava/song", std::move(args));
    }
    // A message of the route ("track", "clip", "device", ...) about one object.
    void object(const std::string& route, int32_t id, const std::string& property,
                std::vector<testing_support::OscArg> values)
    {
        std::vector<testing_support::OscArg> args{f(liveTime()), f(0.0f), i(id), s(property)};
        args.insert(args.end(), values.begin(), values.end());
        toCore("/kestrava/" + route, std::move(args));
    }

    static inline testing_support::TestMovies* movies = nullptr;
};

} // namespace core_testing
