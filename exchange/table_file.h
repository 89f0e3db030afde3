#pragma once

#include "output.h"
#include "table_writers.h"

#include <QStringList>

#include <functional>

namespace exchange {

// Writes rows to a file of the given format, replacing the file only when the new one is complete:
// a failure leaves an earlier file as it was and no temporary file behind. A Windows-1251 text
// that meets a character the code page lacks is written again, whole, in UTF-8 with a byte-order
// mark. rows.count() is taken first (the counting pass) and handed to `counted`; progress gets the
// rows written so far now and then. Returns the rows written and sets *used to the encoding of a
// text file. Throws WriteFailed, store::EngineError.
qint64 writeTableFile(const QString& path, Format format, RowSource& rows, const QStringList& titles,
                      const std::function<void(qint64)>& counted, const std::function<void(qint64)>& progress,
                      Encoding* used = nullptr);

} // namespace exchange
