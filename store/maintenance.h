#pragma once

#include <QString>

namespace store {

// Work on a closed directory file as a whole. Both throw EngineError with the engine's message.

// Writes a compacted copy of source to destination; the source is not changed. Fails when the
// destination exists.
void compactDatabase(const QString& source, const QString& destination);

// Repairs the file in place: rebuilds it from every row that can still be read. A file that is
// not a database, or that cannot be read at all, gives an error and is left as it was.
void repairDatabase(const QString& fileName);

} // namespace store
