#pragma once
// The parsed JSON header of an ISF shader: its inputs (the controls a Live
// device offers), its render passes, its credit, and the shader kind derived
// from the inputs; plus what the Isf plugin needs of it: the description list
// of one input for the device.
//
// Everything here is built complete by its constructor and only read after,
// so it is shared freely through shared pointers. Built from file text, which
// is outside input: every failure is a std::runtime_error with a fixed text.
// Any thread (the translation that builds it runs on the main thread).
#include <juce_core/juce_core.h>
#include <juce_osc/juce_osc.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum IsfInputType : int32_t {
    IsfInputTypeUnknown = 0,
    IsfInputTypeFloat = 1,
    IsfInputTypeImage = 2,
    IsfInputTypeBool = 3,
    IsfInputTypeEvent = 4,
    IsfInputTypeLong = 5,
    IsfInputTypeColor = 6,
    IsfInputTypePoint2D = 7,
};

// "float", "image", "bool", "event", "long", "color", "point2D" (case-sensitive); 0 for any other text.
IsfInputType isfInputTypeFromString(const std::string& text);
// The type name; "unknown" for any other code.
std::string isfInputTypeToString(int32_t type);

class IsfInput {
public:
    virtual ~IsfInput() = default;
    // One line for diagnostics.
    virtual std::string describe() const = 0;

    std::string name;
    std::string label;
    IsfInputType type = IsfInputTypeUnknown;

protected:
    IsfInput(IsfInputType type, const juce::var& object);
};

struct IsfInputFloat : IsfInput {
    explicit IsfInputFloat(const juce::var& object);
    std::string describe() const override;
    float min = 0.0f, max = 1.0f, defaultValue = 0.5f;
};

struct IsfInputImage : IsfInput {
    explicit IsfInputImage(const juce::var& object);
    std::string describe() const override;
    std::string imported;
};

struct IsfInputBool : IsfInput {
    explicit IsfInputBool(const juce::var& object);
    std::string describe() const override;
    bool defaultValue = false;
};

struct IsfInputEvent : IsfInput {
    explicit IsfInputEvent(const juce::var& object);
    std::string describe() const override;
};

// As many labels as values (both may be empty); the constructor throws otherwise.
struct IsfInputLong : IsfInput {
    explicit IsfInputLong(const juce::var& object);
    std::string describe() const override;
    int32_t min = 0, max = 0, defaultValue = 0;
    std::vector<int32_t> values;
    std::vector<std::string> labels;
};

struct IsfInputColor : IsfInput {
    explicit IsfInputColor(const juce::var& object);
    std::string describe() const override;
    float min[4] = {0, 0, 0, 0};
    float max[4] = {1, 1, 1, 1};
    float defaultValue[4] = {0.5f, 0.5f, 0.5f, 0.5f};
};

struct IsfInputPoint2D : IsfInput {
    explicit IsfInputPoint2D(const juce::var& object);
    std::string describe() const override;
    float min[2] = {0, 0};
    float max[2] = {1, 1};
    float defaultValue[2] = {0, 0};
};

// The subclass the type text selects; throws "Unknown ISF input type <text>".
std::shared_ptr<IsfInput> createIsfInput(const std::string& typeText, const juce::var& object);

struct IsfPass {
    IsfPass() = default;
    explicit IsfPass(const juce::var& object);

    std::string description;
    // Names the buffer the pass draws into; empty draws into the output.
    std::string target;
    bool persistent = false;
    // Arithmetic expressions over $WIDTH and $HEIGHT (isfPassSize).
    std::string width = "$WIDTH";
    std::string height = "$HEIGHT";
    bool floatBuffer = false;
};

// An image the header's top-level "IMPORTED" names: a dictionary from the
// image's name to an object with its "PATH", or (older files) a list of
// objects with "NAME" and "PATH". Images are not loaded here: the shader is
// given the sampler and reads an empty image.
struct IsfImportedImage {
    std::string name;
    std::string path;
};

enum IsfFilterType : int32_t { IsfFilter = 0, IsfTransition = 1, IsfGenerator = 2 };

// A filter has an image "inputImage"; a transition images "startImage" and
// "endImage" and a float "progress"; anything else generates.
IsfFilterType getIsfFilterType(const std::vector<std::shared_ptr<IsfInput>>& inputs);
// "filter", "transition", "generator"; "unknown" for any other value.
std::string isfFilterTypeToString(int32_t type);

class IsfMetaData {
public:
    // Throws std::runtime_error: "ISF metadata does not contain INPUTS info"
    // (also for text that is not a JSON object), "Unknown ISF input type ...",
    // "ISF metadata LABELS doesn't match VALUES", and "ISF metadata is nested
    // too deeply" for a header that would take the recursive JSON parser too deep.
    IsfMetaData(const std::string& headerText, int32_t version);

    int32_t version = 2;
    IsfFilterType filterType = IsfGenerator;
    // "DESCRIPTION" when present, else "CREDIT".
    std::string credit;
    std::vector<std::string> categories;
    std::vector<std::shared_ptr<IsfInput>> inputs;
    // One default pass when the header has no "PASSES".
    std::vector<IsfPass> passes;
    std::vector<IsfImportedImage> imported;
};

// What the device learns of one input: type name, name, label (the name when
// empty), then the type's own arguments (see the .cpp).
std::vector<juce::OSCArgument> isfInputDeviceInfo(const std::shared_ptr<IsfInput>& input);
