#pragma once

#include <QString>

#include <cstdint>
#include <stdexcept>

namespace admin {

// A failure of the tool itself (not of the engine), with a message for the operator.
class AdminError : public std::runtime_error {
public:
    explicit AdminError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// The version text written to a new file: today's date as "13.12.2026".
QString todaysVersion();

// Creates a directory file with the empty schema and one DBVER row (1, today's date).
// The file is built under a hidden temporary name beside it and renamed into place only when it
// is complete; an existing file is never replaced. Throws AdminError when the file exists,
// store::EngineError when the engine fails; a file that could not be completed is removed.
void createDirectoryFile(const QString& fileName);

// Creates a directory file filled with a sample of the given rows: the tables are loaded first,
// then indexed, then versioned. Same errors as createDirectoryFile().
void createSampleFile(const QString& fileName, std::int64_t rows, std::uint64_t seed);

struct DirectoryInfo {
    std::int64_t abData = 0;
    std::int64_t abTizm = 0;
    std::int64_t dbver = 0;
    QString version; // VER of the DBVER row with the greatest IND_VER; empty when there is none
};

// Reads the file without changing it; throws store::EngineError.
DirectoryInfo readDirectoryInfo(const QString& fileName);

} // namespace admin
