/*
 * Connects the processor fronts to the current renderer: each constructor asks it for a back-end,
 * which the front then owns, and the short blend calls fill in their missing arguments before
 * forwarding. A Renderer must exist before any processor is made, because Renderer::get() is
 * dereferenced unchecked.
 */
#include "renderer/Processors.h"

namespace kestrava::lumaweave {

ShaderProcessor::ShaderProcessor(const std::string& vertexName, const std::string& fragmentName)
    : ShaderProcessor(Renderer::get()->CreateShader(vertexName, fragmentName))
{
}

ShaderProcessor::ShaderProcessor(const std::shared_ptr<Shader>& shader)
    : impl(Renderer::get()->CreateShaderProcessorImpl(shader))
{
}

namespace {
#ifdef NDEBUG
// One switch for the whole program, not one per processor.
bool warnUndeclaredUniforms = false;
#else
bool warnUndeclaredUniforms = true;
#endif
} // namespace

void ShaderProcessor::setUndeclaredUniformWarnings(bool on)
{
    warnUndeclaredUniforms = on;
}

bool ShaderProcessor::undeclaredUniformWarnings()
{
    return warnUndeclaredUniforms;
}

namespace {
// Reads the texture at once, so the source of a short blend call must not be null.
vec2 sizeOf(const std::shared_ptr<Texture>& source)
{
    const ivec2 size = source->getSize();
    return {float(size.x), float(size.y)};
}
} // namespace

BlendProcessor::BlendProcessor() : impl(Renderer::get()->CreateBlendProcessorImpl()) {}

void BlendProcessor::copy(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, float opacity)
{
    // The false says the source's colour is already multiplied by its alpha.
    impl->copy(target, source, sizeOf(source), false, opacity);
}

void BlendProcessor::add(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, float opacity)
{
    impl->add(target, source, sizeOf(source), false, opacity);
}

void BlendProcessor::over(const std::shared_ptr<Fbo>& target, const std::shared_ptr<Texture>& source, float opacity)
{
    impl->over(target, source, sizeOf(source), false, opacity);
}

PolygonProcessor::PolygonProcessor() : impl(Renderer::get()->CreatePolygonProcessorImpl()) {}

} // namespace kestrava::lumaweave
