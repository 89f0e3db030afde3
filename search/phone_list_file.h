#pragma once

#include "store/operator_port.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace search {

// A phone-list file is plain text, one list entry a line. Lines end at CR LF, a lone CR or a lone
// LF; a final line break adds no entry; a NUL byte ends the text. Entries are kept exactly as
// written (spaces included, nothing checked). The text is Windows-1251 unless it starts with the
// UTF-8 byte-order mark.
QStringList phoneListLines(const QByteArray& bytes);

// Reads a phone-list file into its lines. On failure returns nothing and sets *error to a message
// for the operator.
std::optional<QStringList> readPhoneListFile(const QString& path, QString* error);

// One list entry as the list text writes it: between the quotes and followed by a comma.
QString quotedEntry(const QString& entry, QChar quote);

// The list text of file lines: each line between apostrophes, separated by commas, no comma after
// the last one. No lines give an empty text.
QString phoneListText(const QStringList& lines);

// The open-file dialog that picks a phone-list file, starting in the program folder.
store::OperatorPort::FileDialog phoneListFileDialog(const QString& programFolder);

} // namespace search
