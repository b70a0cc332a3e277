#pragma once
// Facts about an opened media asset that the asset cache and the video
// sampler read: the codec description, the number of video frames, and
// whether a key has loaded.
// codecDescription and keyStatus only read loaded values: any thread.
// countVideoFrames reads the whole track from the file: a worker only.
#include "platform/media/MediaAsset.h"

#include <functional>
#include <string>

// For every video track in order: its format codes as four characters each,
// trimmed, separated by ","; "NoDescription" for a track without any. Tracks
// follow each other with no separator.
std::string codecDescription(const platform::MediaAsset& asset);

// Samples of the first video track that lie within the asset's duration; 0
// without a video track.
int countVideoFrames(const platform::MediaAsset& asset);
// The same for one track of a file read anew, ending early (with what was
// counted so far) once `cancelled` says so: a worker that must not outlast
// the one who asked.
int countVideoFrames(const std::string& path, int trackIndex, const platform::MediaTime& duration,
                     const std::function<bool()>& cancelled);

bool keyStatus(const platform::MediaAsset& asset, const std::string& key);
