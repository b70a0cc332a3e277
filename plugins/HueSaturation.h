#pragma once
// Hue and saturation: each pixel goes to hue, saturation and value; "hue" is
// added to the hue (a full turn is 1), the saturation is scaled by
// "saturation", alpha is kept. Until the device sends its values the
// saturation factor is 0, so the picture is grey. Live device
// "hueSaturation", version 2. Main thread.
#include "plugins/SinglePassEffect.h"

class HueSaturation : public SinglePassEffect {
public:
    HueSaturation();
};
