#pragma once
// Brightness and contrast: each pixel's colour is mixed from a grey of 0.62
// towards the pixel by "contrast", then colour and alpha are scaled by
// "brightness". Live device "brightnessContrast", version 2. Main thread.
#include "plugins/SinglePassEffect.h"

class BrightnessContrast : public SinglePassEffect {
public:
    BrightnessContrast();
};
