#pragma once

#include "row_source.h"

#include <QStringList>

#include <functional>

namespace exchange {

// Writes an Excel 2007+ workbook (.xlsx) through libxlsxwriter in its constant-memory mode (each
// row goes to a temporary file as it comes). A sheet holds at most 1,048,576 rows; the rows go on
// over further sheets, each starting with the titles. The workbook is written under a temporary
// name beside the file and renamed over it when complete. Calls progress(rows written) now and
// then. Throws WriteFailed, store::EngineError.
qint64 writeXlsxFile(const QString& path, const QStringList& titles, RowSource& rows,
                     const std::function<void(qint64)>& progress);

} // namespace exchange
