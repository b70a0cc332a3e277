#pragma once
// Base of the compositor: owns the link to Live and publishes itself as the
// program's single engine, so that routes, model objects and plugins reach
// the connection without a reference being handed to them.
// Exactly one engine exists at a time; main thread only.
#include "foundation/Connection.h"
#include "foundation/LinkConfig.h"

namespace kestrava::foundation {

class LiveEngineBase {
public:
    // Builds the connection (it binds its port, connects its senders to
    // 127.0.0.1 and creates its routes), then publishes this engine.
    explicit LiveEngineBase(const LinkConfig& config);
    // Unpublishes first; then the connection goes ("/shutdown" to the surface).
    virtual ~LiveEngineBase();
    LiveEngineBase(const LiveEngineBase&) = delete;
    LiveEngineBase& operator=(const LiveEngineBase&) = delete;

    // The single engine's connection; null while no engine exists, so
    // callers outside the engine's lifetime skip their send.
    static Connection* getConnection();

private:
    Connection connection;
};

} // namespace kestrava::foundation
