#include "biff8_writer.h"

#include "store/error_text.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>

namespace exchange {
namespace {

constexpr qint64 kHeaderSize = 512;
constexpr qint64 kSector = 512;
constexpr qint64 kMinStream = 4096; // smaller streams would belong to the mini stream
constexpr quint32 kFree = 0xFFFFFFFF;
constexpr quint32 kEndOfChain = 0xFFFFFFFE;
constexpr quint32 kFatSector = 0xFFFFFFFD;
constexpr quint32 kDifatSector = 0xFFFFFFFC;
constexpr quint16 kCellXf = 15;
constexpr quint16 kTitleXf = 16; // the cell format of the titles: bold
constexpr qsizetype kMaxRecordBody = 8224;

void add16(QByteArray& b, quint16 v) {
    char c[2];
    qToLittleEndian(v, c);
    b.append(c, 2);
}

void add32(QByteArray& b, quint32 v) {
    char c[4];
    qToLittleEndian(v, c);
    b.append(c, 4);
}

// Characters of a BIFF8 string: one byte each when all are below 256, two otherwise.
void addChars(QByteArray& b, const QString& text) {
    const bool compressed =
        std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 256; });
    b.append(char(compressed ? 0 : 1));
    for (QChar c : text) {
        if (compressed)
            b.append(char(c.unicode()));
        else
            add16(b, c.unicode());
    }
}

QString sheetName(int index) {
    const QString name = QStringLiteral("Абонтека");
    return index == 0 ? name : name + QStringLiteral(" (") + QString::number(index + 1) + u')';
}

} // namespace

Biff8Writer::Biff8Writer(QIODevice& device, const QStringList& sharedStrings)
    : m_sink(device)
    , m_shared(sharedStrings) {
    for (qsizetype i = 0; i < m_shared.size(); ++i)
        m_sharedIndex.insert(m_shared[i], quint32(i));
}

void Biff8Writer::record(quint16 type, const QByteArray& body) {
    QByteArray& r = m_record;
    r.clear();
    add16(r, type);
    add16(r, quint16(body.size()));
    r.append(body);
    m_sink.put(r);
}

void Biff8Writer::patch(qint64 streamPos, const QByteArray& bytes) {
    m_sink.flush();
    QIODevice& d = m_sink.device();
    const qint64 end = d.pos();
    if (!d.seek(kHeaderSize + streamPos) || d.write(bytes) != bytes.size() || !d.seek(end))
        throw WriteFailed(store::deviceErrorText(d));
}

void Biff8Writer::begin(const QStringList& titles, qint64 rows) {
    m_titles = titles;
    // Each sheet holds its titles and up to 65,535 rows.
    m_sheets = int(std::max<qint64>(1, (rows + kSheetRows - 2) / (kSheetRows - 1)));
    // The stream starts after the header sector, which is written last.
    if (!m_sink.device().seek(kHeaderSize))
        throw WriteFailed(store::deviceErrorText(m_sink.device()));

    QByteArray b;
    auto bof = [&](quint16 kind) {
        b.clear();
        add16(b, 0x0600);
        add16(b, kind);
        add16(b, 0x0DBB);
        add16(b, 0x07CC);
        add32(b, 0);
        add32(b, 0x0006);
        record(0x0809, b);
    };
    bof(0x0005);
    b.clear();
    add16(b, 1200); // CODEPAGE: UTF-16
    record(0x0042, b);
    b.clear(); // WINDOW1
    for (quint16 v : {0, 0, 0x3000, 0x2000, 0x0038, 0, 0, 1, 0x0258})
        add16(b, v);
    record(0x003D, b);
    for (int i = 0; i < 5; ++i) { // FONT 0-3, then the titles' bold one (index 4 is never used: 5)
        b.clear();
        const bool bold = i == 4;
        for (quint16 v :
             {200, bold ? 0x0001 : 0, 0x7FFF, bold ? 700 : 400, 0}) // height, bold flag, colour, weight
            add16(b, v);
        b.append(4, '\0'); // underline, family, character set, reserved
        b.append(char(5));
        addChars(b, QStringLiteral("Arial"));
        record(0x0031, b);
    }
    for (int i = 0; i < 17; ++i) { // XF: 15 style records, then the cell record and the titles' one
        b.clear();
        add16(b, i == kTitleXf ? 5 : 0);
        add16(b, 0);
        add16(b, i < 15 ? 0xFFF5 : 0x0001);
        b.append(char(0x20));
        b.append(char(0));
        b.append(char(0));
        b.append(char(i < 15 ? 0xF4 : i == kTitleXf ? 0x08 : 0x00)); // the titles' own font
        add32(b, 0);
        add32(b, 0);
        add16(b, 0x20C0);
        record(0x00E0, b);
    }
    b.clear(); // STYLE: Normal
    add16(b, 0x8000);
    b.append(char(0));
    b.append(char(0xFF));
    record(0x0293, b);
    for (int s = 0; s < m_sheets; ++s) {
        b.clear();
        add32(b, 0); // the sheet's offset, filled in when the sheet starts
        b.append(char(0));
        b.append(char(0));
        const QString name = sheetName(s);
        b.append(char(name.size()));
        addChars(b, name);
        m_boundSheetPos.append(m_sink.position() + 4);
        record(0x0085, b);
    }
    if (!m_shared.isEmpty())
        sharedStringTable();
    record(0x000A, {});
    startSheet();
}

// SST and EXTSST: each string as its length, its flags and its characters; a string that does not
// fit in a record goes on in a CONTINUE record, whose part starts with the flags again. A UTF-16
// character of two halves is never split between records (readers decode each part alone).
void Biff8Writer::sharedStringTable() {
    QByteArray body;
    add32(body, quint32(m_shared.size()));
    add32(body, quint32(m_shared.size()));
    quint16 type = 0x00FC;
    auto flushRecord = [&] {
        record(type, body);
        type = 0x003C;
        body.clear();
    };
    const qsizetype perBucket = std::max<qsizetype>(8, (m_shared.size() + 127) / 128);
    QByteArray buckets;
    for (qsizetype i = 0; i < m_shared.size(); ++i) {
        const QString& text = m_shared[i];
        const bool wide = !std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 256; });
        const qsizetype width = wide ? 2 : 1;
        if (body.size() + 3 + width > kMaxRecordBody)
            flushRecord();
        if (i % perBucket == 0) {
            add32(buckets, quint32(m_sink.position() + 4 + body.size()));
            add16(buckets, quint16(4 + body.size()));
            add16(buckets, 0);
        }
        add16(body, quint16(text.size()));
        body.append(char(wide ? 1 : 0));
        for (qsizetype at = 0; at < text.size();) {
            qsizetype n = std::min((kMaxRecordBody - body.size()) / width, text.size() - at);
            if (n < text.size() - at && n > 0 && text[at + n - 1].isHighSurrogate())
                --n;
            if (n == 0) {
                flushRecord();
                body.append(char(wide ? 1 : 0));
                continue;
            }
            for (qsizetype k = at; k < at + n; ++k) {
                if (wide)
                    add16(body, text[k].unicode());
                else
                    body.append(char(text[k].unicode()));
            }
            at += n;
        }
    }
    flushRecord();
    QByteArray ext;
    add16(ext, quint16(perBucket));
    ext.append(buckets);
    record(0x00FF, ext);
}

void Biff8Writer::startSheet() {
    ++m_sheet;
    QByteArray pos;
    add32(pos, quint32(m_sink.position()));
    patch(m_boundSheetPos.value(m_sheet), pos);
    QByteArray b;
    add16(b, 0x0600);
    add16(b, 0x0010);
    add16(b, 0x0DBB);
    add16(b, 0x07CC);
    add32(b, 0);
    add32(b, 0x0006);
    record(0x0809, b);
    for (int c = 0; c < RowSource::kColumns; ++c) { // COLINFO: the width of each column
        b.clear();
        add16(b, quint16(c));
        add16(b, quint16(c));
        add16(b, quint16(sheetColumnChars(c) * 256));
        add16(b, kCellXf);
        add16(b, 0x0002); // a width of its own, not the default one
        add16(b, 0);
        record(0x007D, b);
    }
    b.clear(); // DIMENSIONS: the last row is filled in when the sheet ends
    add32(b, 0);
    add32(b, 0);
    add16(b, 0);
    add16(b, 6);
    add16(b, 0);
    m_dimensionsPos = m_sink.position() + 4;
    record(0x0200, b);
    b.clear(); // WINDOW2
    for (quint16 v : {0x06B6, 0, 0, 64, 0, 0, 0, 0, 0})
        add16(b, v);
    record(0x023E, b);
    m_rowInSheet = 0;
    for (int c = 0; c < m_titles.size(); ++c)
        label(0, quint16(c), m_titles[c], kTitleXf);
    m_rowInSheet = 1;
}

void Biff8Writer::endSheet() {
    QByteArray rows;
    add32(rows, quint32(m_rowInSheet));
    patch(m_dimensionsPos + 4, rows);
    record(0x000A, {});
}

void Biff8Writer::label(quint16 row, quint16 column, const QString& text, quint16 xf) {
    QByteArray b;
    add16(b, row);
    add16(b, column);
    add16(b, xf);
    if (text.size() <= kLabelChars) {
        add16(b, quint16(text.size()));
        addChars(b, text);
        record(0x0204, b);
        return;
    }
    if (text.size() > kCellChars)
        throw WriteFailed(
            QStringLiteral("значение из %1 знаков не помещается в ячейку книги Excel (не больше "
                           "32767 знаков)")
                .arg(text.size()));
    const auto it = m_sharedIndex.constFind(text);
    if (it == m_sharedIndex.constEnd())
        throw NeedsSharedStrings{};
    add32(b, *it); // LABELSST
    record(0x00FD, b);
}

void Biff8Writer::row(const RowSource& source) {
    if (m_rowInSheet >= kSheetRows) {
        // More rows than were counted would need a sheet the workbook does not list.
        if (m_sheet + 1 >= m_sheets)
            throw WriteFailed(QStringLiteral("число записей изменилось во время записи"));
        endSheet();
        startSheet();
    }
    for (int c = 0; c < RowSource::kColumns; ++c) {
        const Field f = source.field(c);
        if (!f.null && !f.utf8.empty())
            label(quint16(m_rowInSheet), quint16(c),
                  QString::fromUtf8(f.utf8.data(), qsizetype(f.utf8.size())), kCellXf);
    }
    ++m_rowInSheet;
}

void Biff8Writer::finish() {
    endSheet();
    // Sheets counted but not reached stay empty and valid.
    while (m_sheet + 1 < m_sheets) {
        startSheet();
        endSheet();
    }
    writeContainer();
}

// The compound file around the stream: the stream takes sectors 0..S-1, the allocation table
// (FAT) and its extension (DIFAT) follow, then the one directory sector; the header comes last.
void Biff8Writer::writeContainer() {
    qint64 streamSize = m_sink.position();
    while (streamSize < kMinStream || streamSize % kSector != 0) {
        m_sink.put('\0');
        ++streamSize;
    }
    const quint32 streamSectors = quint32(streamSize / kSector);
    quint32 fat = 1, difat = 0;
    for (;;) {
        const quint32 total = streamSectors + fat + difat + 1;
        const quint32 needFat = (total + 127) / 128;
        const quint32 needDifat = needFat > 109 ? (needFat - 109 + 126) / 127 : 0;
        if (needFat == fat && needDifat == difat)
            break;
        fat = needFat;
        difat = needDifat;
    }
    const quint32 fatStart = streamSectors;
    const quint32 difatStart = fatStart + fat;
    const quint32 dirSector = difatStart + difat;

    QByteArray b;
    b.reserve(qsizetype(fat) * kSector);
    for (quint32 s = 0; s < streamSectors; ++s)
        add32(b, s + 1 < streamSectors ? s + 1 : kEndOfChain);
    for (quint32 s = 0; s < fat; ++s)
        add32(b, kFatSector);
    for (quint32 s = 0; s < difat; ++s)
        add32(b, kDifatSector);
    add32(b, kEndOfChain); // the directory
    while (b.size() < qsizetype(fat) * kSector)
        add32(b, kFree);
    m_sink.put(b);

    for (quint32 d = 0; d < difat; ++d) {
        b.clear();
        for (quint32 i = 0; i < 127; ++i) {
            const quint32 index = 109 + d * 127 + i;
            add32(b, index < fat ? fatStart + index : kFree);
        }
        add32(b, d + 1 < difat ? difatStart + d + 1 : kEndOfChain);
        m_sink.put(b);
    }

    auto entry = [](const QString& name, quint8 type, quint32 child, quint32 start, quint32 size) {
        QByteArray e;
        for (QChar c : name)
            add16(e, c.unicode());
        if (!name.isEmpty())
            add16(e, 0);
        e.append(64 - e.size(), '\0');
        add16(e, quint16(name.isEmpty() ? 0 : (name.size() + 1) * 2));
        e.append(char(type));
        e.append(char(type == 0 ? 0 : 1)); // black
        add32(e, kFree);                   // left sibling
        add32(e, kFree);                   // right sibling
        add32(e, child);
        e.append(16 + 4 + 8 + 8, '\0'); // class, state, times
        add32(e, start);
        add32(e, size);
        add32(e, 0);
        return e;
    };
    b = entry(QStringLiteral("Root Entry"), 5, 1, kEndOfChain, 0);
    b += entry(QStringLiteral("Workbook"), 2, kFree, 0, quint32(streamSize));
    b += entry(QString(), 0, kFree, 0, 0);
    b += entry(QString(), 0, kFree, 0, 0);
    m_sink.put(b);
    m_sink.flush();

    QByteArray h("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    h.append(16, '\0');
    add16(h, 0x003E);
    add16(h, 0x0003);
    add16(h, 0xFFFE);
    add16(h, 9);
    add16(h, 6);
    h.append(6, '\0');
    add32(h, 0); // directory sectors (always 0 in version 3)
    add32(h, fat);
    add32(h, dirSector);
    add32(h, 0);
    add32(h, 4096);
    add32(h, kEndOfChain); // no mini FAT
    add32(h, 0);
    add32(h, difat ? difatStart : kEndOfChain);
    add32(h, difat);
    for (quint32 i = 0; i < 109; ++i)
        add32(h, i < fat ? fatStart + i : kFree);
    QIODevice& d = m_sink.device();
    if (!d.seek(0) || d.write(h) != h.size())
        throw WriteFailed(store::deviceErrorText(d));
}

} // namespace exchange
