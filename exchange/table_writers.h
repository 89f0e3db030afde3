#pragma once

#include "output.h"
#include "row_source.h"

#include <QStringList>

#include <memory>

class QIODevice;

namespace exchange {

// The kinds of file the result is written to: the export file of the program itself and the six
// kinds of the save-as dialog.
enum class Format { Export, Txt, Csv, Htm, Rtf, Xls, Xlsx };

// Writes a table to a device: the titles first (when the format has them), then row after row.
// Streaming: nothing but the row at hand is kept. Throws WriteFailed, and NeedsUnicode from a
// Windows-1251 text that meets a character the code page lacks.
class TableWriter {
public:
    virtual ~TableWriter() = default;
    // rows: how many rows will follow (the counting pass), for formats that lay out pages.
    virtual void begin(const QStringList& titles, qint64 rows) = 0;
    virtual void row(const RowSource& source) = 0;
    virtual void finish() = 0;
};

// The writer of a format that writes to a device (every format but Xlsx). sharedStrings: the
// values of the rows longer than an .xls LABEL cell holds (Biff8Writer).
std::unique_ptr<TableWriter> makeWriter(Format format, QIODevice& device, Encoding encoding,
                                        const QStringList& sharedStrings = {});

// The width of a column in the workbooks (.xls and .xlsx), in characters: the column's own width
// and a little room, at least its title's, so that a subscriber or a street is not clipped.
double sheetColumnChars(int column);

// Whether the format's text is Windows-1251 first and UTF-8 when needed (Export, Txt, Csv).
bool usesCodePage(Format format);

// The export file's line of a record: the six values joined by tabs, a missing or empty value
// written as one space, TAB, CR and LF inside a value written as spaces; no line end.
QString exportLine(const RowSource& source);

// The clipboard text's line of a record: every value followed by a tab (missing ones empty), TAB,
// CR and LF inside a value written as spaces; then CR LF.
void appendClipboardLine(QString& text, const RowSource& source);

} // namespace exchange
