#pragma once
// One ISF shader on disk, named by a base path: the fragment file is the base
// path + ".fs" and must exist, the vertex file the base path + ".vs" and is
// optional. The resource watches both files and, whenever one changes, reads
// them again (on the reader's thread, never on the message thread), translates
// them on the message thread and keeps the latest good translation. It does
// not draw: the Isf plugin notices a reload by getReloadTime and asks for a
// compiled program and the metadata.
//
// Resources are shared: IsfResourceCache hands every plugin that names the
// same base path the same live resource, so one edit reaches all of them. A
// resource lives while a plugin holds it; its watches end with it, and a file
// callback or read that arrives after it is gone is dropped.
//
// Main thread, with the renderer's context current whenever a translation
// finishes or createShader is called (both compile).
#include "isf/IsfShader.h"
#include "isf/ShaderFileReader.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class IsfResource : public std::enable_shared_from_this<IsfResource> {
public:
    // Throws std::runtime_error "Fragment Shader Path: <path> does not exist".
    // Reads nothing; watching starts with startWatching.
    explicit IsfResource(const std::string& basePath);
    ~IsfResource();
    IsfResource(const IsfResource&) = delete;
    IsfResource& operator=(const IsfResource&) = delete;

    // Watches the fragment file: its first sweep, within half a second, starts
    // the first load. Called once, by the cache, on a resource held by shared pointer.
    void startWatching();
    // Reads and translates both files again.
    void reload();

    // The application clock when the last translation began; 0 before the first.
    double getReloadTime() const { return reloadTime; }
    // Whether a translation has been attempted (it may have failed).
    bool isLoaded() const { return loaded; }
    // A newly compiled program of the latest translation, or empty without
    // one; throws the compiler's log.
    std::shared_ptr<kestrava::lumaweave::Shader> createShader() const;
    std::shared_ptr<IsfMetaData> getMetaData() const;
    // The generated sources, for diagnostics.
    std::string getShaderText() const;

    const std::string& getFragmentPath() const { return fragmentPath; }
    const std::string& getVertexPath() const { return vertexPath; }

private:
    void fragmentChanged();
    void translate(const isf_files::ShaderFileText& fragment, const std::optional<isf_files::ShaderFileText>& vertex);

    bool loaded = false;
    bool vertexWatched = false;
    std::string vertexPath;
    std::string fragmentPath;
    std::unique_ptr<IsfShader> shader;
    double reloadTime = 0.0;
};

class IsfResourceCache {
public:
    // The live resource for the base path, made (and watched) when there is
    // none; empty when making it failed, with the reason on the console.
    static std::shared_ptr<IsfResource> get(const std::string& basePath);

private:
    static std::map<std::string, std::weak_ptr<IsfResource>>& entries();
};
