/*
 * Reads facts from an opened asset or its file: codec names come from the track descriptions,
 * while frames are counted by reading samples one by one. The asset overload of countVideoFrames
 * picks the first video track and hands path, index and duration to the other overload. That one
 * opens its own reader and can be cancelled between samples.
 */
#include "media/AssetInfo.h"

#include "platform/media/SampleReader.h"

namespace {

std::string trimmed(const std::string& s)
{
    const auto first = s.find_first_not_of(" \t\n\r\f\v");
    // Without this, a blank string would make substr throw, as npos lies past its end.
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

} // namespace

std::string codecDescription(const platform::MediaAsset& asset)
{
    std::string description;
    for (const auto& track : asset.tracks(platform::MediaType::Video)) {
        if (track.formatCodes.empty()) {
            description += "NoDescription";
            continue;
        }
        for (size_t i = 0; i < track.formatCodes.size(); ++i) {
            if (i > 0)
                description += ",";
            description += trimmed(platform::fourCCToString(track.formatCodes[i]));
        }
    }
    return description;
}

int countVideoFrames(const platform::MediaAsset& asset)
{
    const auto video = asset.tracks(platform::MediaType::Video);
    if (video.empty())
        return 0;
    return countVideoFrames(asset.path(), video[0].trackIndex, asset.duration(), {});
}

int countVideoFrames(const std::string& path, int trackIndex, const platform::MediaTime& end,
                     const std::function<bool()>& cancelled)
{
    platform::SampleReader reader(path, trackIndex);
    // Counted by presentation time: with B-frames the first decode times lie
    // before zero, and counting by them would miss frames that are shown.
    int frames = 0;
    platform::Sample sample;
    while (reader.next(sample)) {
        if (cancelled && cancelled())
            break;
        if (!sample.presentationTime.valid || sample.presentationTime < platform::MediaTime::zero())
            continue;
        // With an end of 100/25 s, a sample at 99/25 s lasting 1/25 s counts and one at 100/25 s
        // does not. Without a valid duration the start decides; without a valid end there is no
        // upper limit.
        const platform::MediaTime last = sample.duration.valid ? sample.presentationTime + sample.duration : sample.presentationTime;
        if (!end.valid || last <= end)
            ++frames;
    }
    return frames;
}

bool keyStatus(const platform::MediaAsset& asset, const std::string& key)
{
    return asset.statusOfValue(key) == platform::KeyStatus::Loaded;
}
