#pragma once

#include <QSet>
#include <QString>

#include <optional>

namespace store {

// The names under which the database engine is registered. The program asks for the engine by
// the class names of the versions it can work with; this engine answers to both.
class EngineRegistry final {
public:
    // The registry of this installation: the SQLite engine answers to every version name.
    static EngineRegistry installed();
    static EngineRegistry of(QSet<QString> names) { return EngineRegistry(std::move(names)); }

    // Empty when the class is registered, else the registry's own error text.
    std::optional<QString> lookup(const QString& className) const;

private:
    explicit EngineRegistry(QSet<QString> names)
        : m_names(std::move(names)) {}
    QSet<QString> m_names;
};

// Engine detection: "35" when "DAO.DBEngine.35" is registered, else "36" when
// "DAO.DBEngine.36" is; otherwise nothing, with the registry's error text.
struct EngineDetection {
    QString version;
    QString error;
    bool found() const { return !version.isEmpty(); }
};
EngineDetection detectEngine(const EngineRegistry& registry);

} // namespace store
