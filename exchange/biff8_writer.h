#pragma once

#include "table_writers.h"

#include <QList>

namespace exchange {

// An Excel 97-2003 workbook (.xls): BIFF8 records in the "Workbook" stream of an OLE2 compound
// file, written as the rows come. A sheet holds at most 65,536 rows; the rows go on over further
// sheets, each starting with the titles. Values are text cells (LABEL records, UTF-16 or the
// compressed form when every character is below 256); missing values leave their cell empty.
//
// The stream lies in the file's sectors from the first one on, so it is written straight to the
// device; the offsets of the sheets and each sheet's size are filled in when they are known, and
// the allocation tables, the directory and the header are written at the end. The device must be
// able to seek.
class Biff8Writer final : public TableWriter {
public:
    static constexpr qint64 kSheetRows = 65536;

    explicit Biff8Writer(QIODevice& device);

    void begin(const QStringList& titles, qint64 rows) override;
    void row(const RowSource& source) override;
    void finish() override;

private:
    void record(quint16 type, const QByteArray& body);
    void startSheet();
    void endSheet();
    void label(quint16 row, quint16 column, const QString& text);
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
};

} // namespace exchange
