#include "engine/LayerBlender.h"

#include "renderer/BlendModeShaders.h"
#include "renderer/Helpers.h"

using kestrava::lumaweave::BlendProcessor;
using kestrava::lumaweave::Fbo;
using kestrava::lumaweave::Renderer;
using kestrava::lumaweave::ShaderProcessor;
using kestrava::lumaweave::TextureFormat;

void LayerBlender::setup()
{
    for (int mode = 1; mode <= 27; ++mode)
        if (blendShaders.count(mode) == 0)
            blendShaders[mode] = std::make_unique<ShaderProcessor>("pass.vert", kestrava::lumaweave::blendModeShaderName(mode));
    additiveBlender = std::make_unique<BlendProcessor>();
}

void LayerBlender::blend(std::shared_ptr<Fbo> layer, const std::shared_ptr<Fbo>& target, int mode, float amount)
{
    Renderer* renderer = Renderer::get();
    const ivec2 size = target->getSize();
    // Of the target's precision, or a float track is cut to 8 bits by every mode pass.
    if (needsResize(blendScratch, size) || blendScratch->isFloat() != target->isFloat())
        blendScratch = renderer->CreateFbo(size, TextureFormat{false, target->isFloat()});
    // Drawing from a picture into itself is undefined in OpenGL (a return
    // that sends to itself, a track routed to itself).
    if (layer == target) {
        if (needsResize(layerCopy, size) || layerCopy->isFloat() != target->isFloat())
            layerCopy = renderer->CreateFbo(size, TextureFormat{false, target->isFloat()});
        layer->blit(layerCopy);
        layer = layerCopy;
    }

    if (mode == 0) {
        additiveBlender->add(target, layer->getTexture(), vec2{float(size.x), float(size.y)}, false, amount);
        return;
    }
    const auto shader = blendShaders.find(mode);
    if (shader == blendShaders.end()) {
        layer->blit(target);
        return;
    }
    shader->second->setUniform("amount", amount);
    shader->second->setTexture("baseTex", target->getTexture());
    shader->second->setTexture("blendTex", layer->getTexture());
    shader->second->process(blendScratch);
    // Held until the next pass of this mode otherwise: whole pictures of buffers dropped meanwhile.
    shader->second->setTexture("baseTex", nullptr);
    shader->second->setTexture("blendTex", nullptr);
    blendScratch->blit(target);
}
