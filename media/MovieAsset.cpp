#include "media/MovieAsset.h"

#include "foundation/Console.h"
#include "media/MediaFileSearch.h"

#include <filesystem>
#include <stdexcept>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleMessage;

std::string MovieAsset::resolve(const std::string& path, const std::string& searchFolder)
{
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (!error && std::filesystem::exists(status))
        return path;
    std::string found = findContent(path, searchFolder);
    if (found.empty())
        throw std::runtime_error("File at path " + path + " does not exist");
    return found;
}

void MovieAsset::failOpening()
{
    Console::write(ConsoleMessage(ConsoleError, "Failed to load movie: " + contentKey.path));
    failed.store(true, std::memory_order_release);
}
