#pragma once
// A lens-like swirl, pinch and zoom inside a regular polygon around a centre,
// the bent picture mixed with the unprocessed one by "dry" and "wet". Live
// device "bend", version 1. Main thread.
#include "plugins/SinglePassEffect.h"

class Bend : public SinglePassEffect {
public:
    Bend();
};
