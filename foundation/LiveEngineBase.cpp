#include "foundation/LiveEngineBase.h"

namespace kestrava::foundation {

namespace {
LiveEngineBase* engine = nullptr;
}

LiveEngineBase::LiveEngineBase(const LinkConfig& config) : connection(config) { engine = this; }

LiveEngineBase::~LiveEngineBase()
{
    if (engine == this)
        engine = nullptr;
}

Connection* LiveEngineBase::getConnection() { return engine != nullptr ? &engine->connection : nullptr; }

} // namespace kestrava::foundation
