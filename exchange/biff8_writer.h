#pragma once

#include "table_writers.h"

#include <QHash>
#include <QList>

namespace exchange {

// A value longer than a LABEL cell holds (255 characters) met a workbook whose shared-string table
// lacks it: the workbook is written again with the long values of the rows in that table.
struct NeedsSharedStrings {};

// An Excel 97-2003 workbook (.xls): BIFF8 records in the "Workbook" stream of an OLE2 compound
// file, written as the rows come. A sheet holds at most 65,536 rows; the rows go on over further
// sheets, each starting with the titles in bold, the columns as wide as their values. Values are
// text cells (LABEL records, UTF-16 or the compressed form when every character is below 256);
// values longer than 255 characters stand whole in the shared-string table (up to 32,767
// characters, as a cell holds; a longer value fails the save, it is never cut); missing values
// leave their cell empty.
//
// The stream lies in the file's sectors from the first one on, so it is written straight to the
// device; the offsets of the sheets and each sheet's size are filled in when they are known, and
// the allocation tables, the directory and the header are written at the end. The device must be
// able to seek.
class Biff8Writer final : public TableWriter {
public:
    static constexpr qint64 kSheetRows = 65536;

    // sharedStrings: the values longer than 255 characters (see NeedsSharedStrings).
    explicit Biff8Writer(QIODevice& device, const QStringList& sharedStrings = {});
    static constexpr qsizetype kLabelChars = 255;
    static constexpr qsizetype kCellChars = 32767;

    void begin(const QStringList& titles, qint64 rows) override;
    void row(const RowSource& source) override;
    void finish() override;

private:
    void record(quint16 type, const QByteArray& body);
    void startSheet();
    void endSheet();
    void label(quint16 row, quint16 column, const QString& text, quint16 xf);
    void sharedStringTable();
    void patch(qint64 streamPos, const QByteArray& bytes);
    void writeContainer();

    ByteSink m_sink;
    QStringList m_titles;
    int m_sheets = 1;
    int m_sheet = -1;
    qint64 m_rowInSheet = 0;
    QList<qint64> m_boundSheetPos; // stream offsets of each BOUNDSHEET's sheet offset field
    qint64 m_dimensionsPos = 0;
    QByteArray m_record;
    QStringList m_shared;
    QHash<QString, quint32> m_sharedIndex;
};

} // namespace exchange
