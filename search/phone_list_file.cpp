/*
 * Turns a phone-list text file into entries and entries into list text. phoneListLines() cuts the
 * bytes at the first NUL, decodes them as UTF-8 after a byte-order mark or as Windows-1251
 * otherwise, and splits them at any line break. readPhoneListFile() wraps that reading with
 * operator messages for open and read failures. phoneListText() quotes every entry with
 * quotedEntry() and joins them with commas.
 */
#include "phone_list_file.h"

#include "store/error_text.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>

namespace search {

QStringList phoneListLines(const QByteArray& bytes) {
    // Everything from the first NUL byte on is not text.
    QByteArrayView data(bytes);
    // Bytes after the first NUL are cut before decoding, so a NUL in the middle of a line ends
    // both that line and the whole text.
    if (const qsizetype nul = data.indexOf('\0'); nul >= 0)
        data = data.first(nul);

    static constexpr char kUtf8Bom[] = "\xEF\xBB\xBF";
    QString text;
    // Only the UTF-8 byte-order mark switches to UTF-8, and its three bytes are dropped; text
    // without it is decoded as Windows-1251.
    if (data.startsWith(kUtf8Bom)) {
        text = QString::fromUtf8(data.sliced(3));
    } else {
        QStringDecoder decoder("windows-1251");
        text = decoder.decode(data);
    }

    QStringList lines;
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        // A CR followed by LF is one break, while a lone CR or a lone LF each end a line.
        // "a\r\nb\rc\n" gives "a", "b", "c", and "a\n\nb" keeps the empty middle line.
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    // Text after the last line break is one more line; a final line break adds none.
    if (start < n)
        lines.append(text.mid(start));
    return lines;
}

std::optional<QStringList> readPhoneListFile(const QString& path, QString* error) {
    QFile file(path);
    // error must point at a QString: it is written on both failure paths and left alone on
    // success.
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Не удается открыть файл \"") + QDir::toNativeSeparators(path) +
                 QStringLiteral("\".\r\n") + store::fileErrorText(file);
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Ошибка чтения файла \"") + QDir::toNativeSeparators(path) +
                 QStringLiteral("\".\r\n") + store::fileErrorText(file);
        return std::nullopt;
    }
    return phoneListLines(bytes);
}

QString quotedEntry(const QString& entry, QChar quote) {
    return quote + entry + quote + u',';
}

QString phoneListText(const QStringList& lines) {
    QString text;
    qsizetype size = 0;
    for (const QString& line : lines)
        size += line.size() + 3;
    text.reserve(size);
    for (const QString& line : lines)
        text += quotedEntry(line, u'\'');
    // The comma after the last entry is dropped.
    text.chop(1);
    return text;
}

store::OperatorPort::FileDialog phoneListFileDialog(const QString& programFolder) {
    store::OperatorPort::FileDialog dialog;
    dialog.title = QStringLiteral("Открыть текстовый файл...");
    dialog.folder = programFolder;
    dialog.filters = {QStringLiteral("Текстовые документы (*.txt)"), QStringLiteral("Все файлы (*.*)")};
    dialog.defaultSuffix = QStringLiteral("txt");
    return dialog;
}

} // namespace search
