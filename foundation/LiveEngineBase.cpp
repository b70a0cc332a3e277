#include "foundation/LiveEngineBase.h"

namespace kestrava::foundation {

// No engine exists until the compositor is built on this base.
Connection* LiveEngineBase::getConnection()
{
    return nullptr;
}

} // namespace kestrava::foundation
