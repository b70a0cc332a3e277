/*
 * Keeps one ISF shader in step with its files, a required fragment file and an optional vertex
 * file. A watcher callback leads to reload, which reads the files on a worker and posts the texts
 * to the message thread, where translate replaces or drops the shader. The callbacks and the
 * posted work hold the resource weakly, so it can go away at any stage. The cache at the end gives
 * callers with the same base path the same resource for as long as one of them holds it.
 */
#include "isf/IsfResource.h"

#include "foundation/Clock.h"
#include "foundation/Console.h"
#include "isf/FileWatcher.h"

#include <juce_events/juce_events.h>

#include <filesystem>
#include <stdexcept>

using kestrava::foundation::Console;
using kestrava::foundation::ConsoleError;
using kestrava::foundation::ConsoleInfo;

namespace fs = std::filesystem;

namespace {

bool pathExists(const std::string& path)
{
    // The error_code form does not throw; a status that cannot be read gives none and counts as
    // absent. A directory counts as present.
    std::error_code error;
    const auto type = fs::status(path, error).type();
    return type != fs::file_type::none && type != fs::file_type::not_found;
}

// Callbacks hold the resource weakly: one posted before the resource went
// away must not reach it.
template <typename Action>
filewatcher::Callback weakly(const std::weak_ptr<IsfResource>& weak, Action action)
{
    // The locked pointer keeps the resource alive until the action returns.
    return [weak, action](const fs::path&) {
        if (auto self = weak.lock())
            action(*self);
    };
}

} // namespace

IsfResource::IsfResource(const std::string& basePath)
    : vertexPath(basePath + ".vs"), fragmentPath(basePath + ".fs")
{
    if (!pathExists(fragmentPath))
        throw std::runtime_error("Fragment Shader Path: " + fragmentPath + " does not exist");
}

IsfResource::~IsfResource()
{
    // By the flag, not by the file: a vertex file deleted meanwhile is still watched.
    if (vertexWatched)
        filewatcher::unwatch(vertexPath);
    filewatcher::unwatch(fragmentPath);
}

// Separate from the constructor because weak_from_this is empty until a shared pointer owns the
// object; callbacks made earlier would never reach it.
void IsfResource::startWatching()
{
    filewatcher::watch(fragmentPath, weakly(weak_from_this(), [](IsfResource& r) { r.fragmentChanged(); }));
}

void IsfResource::fragmentChanged()
{
    // A vertex file is watched from the first fragment change that finds it;
    // its own first sweep then loads both, so this change does not.
    if (pathExists(vertexPath) && !vertexWatched) {
        vertexWatched = true;
        // If watch throws, the flag is taken back, so the next fragment change tries again and the
        // destructor does not unwatch a path that was never watched.
        try {
            filewatcher::watch(vertexPath, weakly(weak_from_this(), [](IsfResource& r) { r.reload(); }));
            return;
        } catch (const std::exception&) {
            vertexWatched = false; // gone again meanwhile: load without it
        }
    }
    reload();
}

void IsfResource::reload()
{
    // The paths are copied into the task, so the worker touches no member of a resource that may
    // be gone by then.
    isf_files::readOnWorker([weak = weak_from_this(), fragmentPath = fragmentPath, vertexPath = vertexPath] {
        auto fragment = isf_files::readShaderFile(fragmentPath);
        std::optional<isf_files::ShaderFileText> vertex;
        std::error_code error;
        // Without a vertex file the optional stays empty, which makes translate use the default
        // vertex text. A file that exists but fails to read is an error instead.
        if (fs::is_regular_file(vertexPath, error))
            vertex = isf_files::readShaderFile(vertexPath);
        juce::MessageManager::callAsync([weak, fragment = std::move(fragment), vertex = std::move(vertex)] {
            if (auto self = weak.lock())
                self->translate(fragment, vertex);
        });
    });
}

void IsfResource::translate(const isf_files::ShaderFileText& fragment,
                            const std::optional<isf_files::ShaderFileText>& vertex)
{
    // Set before the outcome is known: it records that a load has finished, not that a shader
    // exists.
    loaded = true;
    // Isf::render recompiles when the reload time differs from the one it last saw, so failed
    // loads need a new stamp too.
    reloadTime = kestrava::foundation::appTime();
    const std::string name = fs::path(fragmentPath).filename().string();
    try {
        // Read errors are thrown here so that they take the same path as translation errors: one
        // console message and no shader.
        if (!fragment.ok)
            throw std::runtime_error(fragment.error);
        if (vertex && !vertex->ok)
            throw std::runtime_error(vertex->error);
        shader = std::make_unique<IsfShader>(vertex ? vertex->text : std::string(isfDefaultVertexText), fragment.text);
        Console::write({ConsoleInfo, "Successfully compiled shader " + name + " (" + fragmentPath + ")"});
    } catch (const std::exception& e) {
        Console::write({ConsoleError, "Problem creating shader " + name + ": " + e.what()});
        // A throwing constructor leaves the previous shader in place, so it is dropped here;
        // otherwise the old picture would go on despite the reported error.
        shader.reset();
    } catch (...) {
        Console::write({ConsoleError, "Unknown problem creating shader " + name + "."});
        shader.reset();
    }
}

// Null before the first load and after a failed one; the getters below follow the same rule, the
// text one with an empty string.
std::shared_ptr<kestrava::lumaweave::Shader> IsfResource::createShader() const
{
    return shader ? shader->createShader() : nullptr;
}

std::shared_ptr<IsfMetaData> IsfResource::getMetaData() const
{
    return shader ? shader->getMetaData() : nullptr;
}

std::string IsfResource::getShaderText() const
{
    return shader ? shader->dump() : std::string();
}

// The entries are weak, so the map keeps no resource alive. No lock guards it, so calls to get
// must not overlap.
std::map<std::string, std::weak_ptr<IsfResource>>& IsfResourceCache::entries()
{
    static std::map<std::string, std::weak_ptr<IsfResource>> map;
    return map;
}

std::shared_ptr<IsfResource> IsfResourceCache::get(const std::string& basePath)
{
    auto& map = entries();
    const auto found = map.find(basePath);
    if (found != map.end())
        if (auto live = found->second.lock())
            return live;
    try {
        auto resource = std::make_shared<IsfResource>(basePath);
        resource->startWatching();
        // Paths come from the network: entries of resources that are gone
        // are dropped so the map only holds what plugins use.
        for (auto it = map.begin(); it != map.end();)
            it = it->second.expired() ? map.erase(it) : std::next(it);
        // Stored only once watching has started: a failed attempt leaves no live entry, and the
        // next call for that path tries again.
        map[basePath] = resource;
        return resource;
    } catch (const std::exception& e) {
        Console::write({ConsoleError, std::string("Failed to create the ISF Resource: ") + e.what()});
    } catch (...) {
        Console::write({ConsoleError, "Failed to create the ISF Resource..."});
    }
    return nullptr;
}
