/*
 * Answers engine lookups from a fixed set of class names and picks an engine version from them.
 */
#include "engine_registry.h"

namespace store {

EngineRegistry EngineRegistry::installed() {
    return EngineRegistry({QStringLiteral("DAO.DBEngine.35"), QStringLiteral("DAO.DBEngine.36")});
}

// An empty optional means the name was found; every unknown name gets the same text.
std::optional<QString> EngineRegistry::lookup(const QString& className) const {
    if (m_names.contains(className))
        return std::nullopt;
    return QStringLiteral("Недопустимая строка с указанием класса");
}

EngineDetection detectEngine(const EngineRegistry& registry) {
    // "35" is tried first, so a registry holding both names, such as installed(), yields "35".
    if (!registry.lookup(QStringLiteral("DAO.DBEngine.35")))
        return {QStringLiteral("35"), QString()};
    const auto error = registry.lookup(QStringLiteral("DAO.DBEngine.36"));
    if (!error)
        return {QStringLiteral("36"), QString()};
    return {QString(), *error};
}

} // namespace store
