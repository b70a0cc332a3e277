#pragma once
// Base of the compositor: owns the link to Live and publishes itself as the
// program's single engine, so that routes, model objects and plugins reach the
// connection without a reference being handed to them. Main thread only.

namespace kestrava::foundation {

class Connection;

class LiveEngineBase {
public:
    // The single engine's connection; null while no engine exists, in which
    // case callers skip their send.
    static Connection* getConnection();
};

} // namespace kestrava::foundation
