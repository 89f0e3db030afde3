#pragma once

namespace maintenance {

// How a maintenance command lets go of the database file and takes it again. The window closes
// its main query and the connection directly (not through its connect and disconnect items, which
// may be disabled) and opens them again on the query's current statement.
class ConnectionControl {
public:
    virtual ~ConnectionControl() = default;

    // Closes the main query and the connection: the program then holds nothing of the file.
    virtual void disconnect() = 0;
    // Opens the connection and the main query again; reports its own failures to the operator.
    virtual void connect() = 0;
};

// For programs that hold no connection (nomerix-db).
class NoConnection final : public ConnectionControl {
public:
    void disconnect() override {}
    void connect() override {}
};

} // namespace maintenance
