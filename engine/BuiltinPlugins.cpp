/*
 * A fixed table pairs device names and versions with factories, and registerAll copies its entries
 * into a plugin manager in table order. Building or registering the table creates no plugin: an
 * instance comes into being only when a factory is run. prepareFrame does not use the table and
 * just passes the per-frame work on to the sampler texture buffers.
 */
#include "engine/BuiltinPlugins.h"

#include "isf/Isf.h"
#include "plugins/Bend.h"
#include "plugins/Blur.h"
#include "plugins/BrightnessContrast.h"
#include "plugins/CircleLine.h"
#include "plugins/ColorControl.h"
#include "plugins/Crop.h"
#include "plugins/Displacement.h"
#include "plugins/ExternalIn.h"
#include "plugins/Feedback.h"
#include "plugins/Gradient.h"
#include "plugins/Hatch.h"
#include "plugins/HueSaturation.h"
#include "plugins/Keyer.h"
#include "plugins/Mask.h"
#include "plugins/Mirror.h"
#include "plugins/MxDInstrument.h"
#include "plugins/Pixelate.h"
#include "plugins/Ray.h"
#include "plugins/Simpler.h"
#include "plugins/Squares.h"
#include "plugins/SyphonOut.h"
#include "plugins/Transform.h"
#include "plugins/Wavvy.h"
#include "plugins/sampler/SimplerHap.h"
#include "plugins/sampler/SimplerTextureBuffer.h"

#include <memory>

namespace builtin_plugins {

namespace {

// The class needs a default constructor, and each call of the factory makes a fresh instance. The
// name is kept as a bare pointer, so it must outlive the table, as a string literal does.
template <typename PluginClass>
Registration entry(const char* deviceName, int32_t version)
{
    return {deviceName, version, [] { return std::make_shared<PluginClass>(); }};
}

} // namespace

const std::vector<Registration>& all()
{
    // Built on the first call and kept until exit, so the returned reference stays valid. Name and
    // version together select the class: "displacement" is DisplacementV2 at version 2 but
    // Displacement at version 3, and "wavvy" is Wavvy at 1 and Wavvy_2 at 2.
    static const std::vector<Registration> registrations = {
        entry<Bend>("bend", 1),
        entry<DisplacementV2>("displacement", 2),
        entry<Feedback>("feedback", 2),
        entry<Keyer>("keyer", 2),
        entry<Mirror>("mirror", 2),
        entry<Pixelate>("pixelate", 3),
        entry<Blur>("blur", 2),
        entry<BrightnessContrast>("brightnessContrast", 2),
        entry<ColorControl>("colorcontrol", 1),
        entry<Displacement>("displacement", 3),
        entry<HueSaturation>("hueSaturation", 2),
        entry<kestrava::lumaweave::Ray>("ray", 1),
        entry<Transform>("transform", 3),
        entry<Wavvy>("wavvy", 1),
        entry<Wavvy_2>("wavvy", 2),
        entry<Mask>("mask", 2),
        entry<Squares>("squares", 2),
        entry<Isf>("isf", 1),
        entry<Crop>("crop", 1),
        entry<ExternalIn>("externalIn", 1),
        entry<MxDInstrument>("mxdinstrument", 1),
        entry<SyphonOut>("syphonout", 1),
        entry<Hatch>("hatch", 1),
        entry<Gradient>("gradient", 2),
        entry<CircleLine>("circleLine", 1),
        entry<Simpler>("simpler", 2),
        entry<SimplerHap>("simplerHap", 1),
    };
    return registrations;
}

void registerAll(kestrava::foundation::PluginManager& manager)
{
    for (const auto& r : all())
        manager.registerFactory(r.deviceName, r.version, r.factory);
}

void prepareFrame()
{
    SimplerTextureBuffer::EnsureAll();
}

} // namespace builtin_plugins
