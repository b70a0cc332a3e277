/*
 * Merges the shader groups into one table, sorted by a fixed list of names, and answers lookups by
 * name from it. The first call to entries() builds the table, and the source, index and include
 * lookups all go through it, so a name counts as present only if some group supplies it. The
 * index, however, comes from the fixed list and not from the table, whose positions close up when
 * a group lacks an entry.
 */
#include "renderer/BuiltinShaders.h"

#include "renderer/shaders/ShaderGroups.h"

#include <cstring>
#include <iterator>

namespace kestrava::lumaweave {

namespace {

// The table's order, which fixes every entry's index whichever groups are
// built in.
const char* const tableOrder[] = {
    "OpenGLBlendProcessorImpl.vert", "OpenGLPolygonProcessorImpl.vert", "pass.vert", "OpenGLBlendProcessorImpl.frag",
    "OpenGLBlendProcessorImplRect.frag", "OpenGLPolygonProcessorImpl.frag", "bend.frag", "gaussian.frag",
    "brightnessContrast.frag", "colorcontrol.frag", "cropFill.frag", "cropMask.frag", "displacement.frag",
    "displacementV2.frag", "feedback.frag", "hueSaturation.frag", "chromaKeyer.frag", "hueKeyer.frag", "keyer.frag",
    "rgbKeyer.frag", "mirror.frag", "pixelate.frag", "ray.frag", "transform.frag", "wavvy.frag", "wavvy_2.frag",
    "mask.frag", "ftAdvect.frag", "ftDiffuse.frag", "ftDivergence.frag", "ftJacobi.frag", "ftSubstractGradient.frag",
    "ftVorticityFirstPass.frag", "ftVorticitySecondPass.frag", "ftOpticalFlow.frag", "ftVelocityMask.frag",
    "ftAddForce.frag", "ftAddObstacle.frag", "ftClampLength.frag", "ftDisplayScalar.frag", "ftLuminance.frag",
    "hatch.frag", "gradient.frag", "isfFallback.frag", "test.frag", "circleLine.frag", "pass.frag",
    "blendModeAlpha.frag", "blendModeAverage.frag", "blendModeColor.frag", "blendModeColorBurn.frag",
    "blendModeColorDodge.frag", "blendModeDarken.frag", "blendModeDifference.frag", "blendModeDivide.frag",
    "blendModeExclusion.frag", "blendModeHardLight.frag", "blendModeHardMix.frag", "blendModeHue.frag",
    "blendModeLighten.frag", "blendModeLinearBurn.frag", "blendModeLinearDodge.frag", "blendModeLinearLight.frag",
    "blendModeLuminosity.frag", "blendModeMask.frag", "blendModeMaskAlpha.frag", "blendModeMultiply.frag",
    "blendModeOverlay.frag", "blendModePinLight.frag", "blendModeSaturation.frag", "blendModeScreen.frag",
    "blendModeSoftLight.frag", "blendModeSubtract.frag", "blendModeVividLight.frag", "hsl.glsl",
};

// Walks the names in the outer loop, so the result follows tableOrder however the groups are
// arranged. A name no group has is passed over, and a group's entry whose name is not in
// tableOrder never gets in: a new shader needs its name there too.
std::vector<BuiltinShaderEntry> buildTable()
{
    const std::vector<const std::vector<BuiltinShaderEntry>*> groups = {
        &shaders::commonEntries(),
        &shaders::spareEntries(),
        &shaders::blendModeEntries(),
        &shaders::colourEffectEntries(),
        &shaders::keyingEntries(),
        &shaders::distortionEntries(),
        &shaders::isfEntries(),
        &shaders::generatorEntries(),
    };
    std::vector<BuiltinShaderEntry> table;
    for (const char* name : tableOrder)
        for (const auto* group : groups)
            for (const auto& entry : *group)
                if (std::strcmp(entry.name, name) == 0)
                    table.push_back(entry);
    return table;
}

} // namespace

const std::vector<BuiltinShaderEntry>& BuiltinShaders::entries()
{
    // Built on the first call and kept until the program ends, so the pointers find() returns into
    // it stay valid.
    static const std::vector<BuiltinShaderEntry> table = buildTable();
    return table;
}

namespace {
// The whole name must match: "pass" finds neither "pass.vert" nor "pass.frag".
bool named(const char* entryName, const std::string& name)
{
    return std::strlen(entryName) == name.size() && name.compare(entryName) == 0;
}

const BuiltinShaderEntry* find(const std::string& name)
{
    for (const auto& entry : BuiltinShaders::entries())
        if (named(entry.name, name))
            return &entry;
    return nullptr;
}
} // namespace

// The index is the place in the full order, so it never shifts while some
// entries are not built in.
int BuiltinShaders::indexOf(const std::string& name)
{
    // tableOrder also lists names that may not be built in, so presence is checked in the table
    // first. "pass.vert" gives 2 when present, even if the two names before it are absent.
    if (!find(name))
        return -1;
    for (size_t i = 0; i < std::size(tableOrder); ++i)
        if (named(tableOrder[i], name))
            return int(i);
    return -1;
}

// An absent name and an entry with empty source give the same result; indexOf tells them apart.
std::string BuiltinShaders::getSource(const std::string& name)
{
    const BuiltinShaderEntry* entry = find(name);
    return entry ? std::string(entry->source) : std::string();
}

std::map<std::string, std::string> BuiltinShaders::getIncludeMap()
{
    // Filled once, then copied for each caller, who may change the copy freely.
    static const std::map<std::string, std::string> includeMap = [] {
        std::map<std::string, std::string> map;
        for (const auto& entry : entries())
            map[entry.name] = entry.source;
        return map;
    }();
    return includeMap;
}

} // namespace kestrava::lumaweave
