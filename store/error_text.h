#pragma once

#include <QFileDevice>
#include <QString>

struct sqlite3;

namespace store {

// The one mapping from the failures of the engine and of the system to the Russian sentences the
// operator reads. The engine's and the system's own texts (English, or in the locale's language)
// never reach a box: where a command shows "the engine's message", it shows this sentence; the raw
// text goes at most to the standard error of nomerix-db, after the sentence.

// The sentence for an engine result code (primary or extended). `systemErrno`, when the engine
// reports one (sqlite3_system_errno), tells a full disk from other input/output errors.
QString engineErrorText(int code, int systemErrno = 0);
// The sentence for the last failure on a connection, from its extended result code and the system
// error behind it; a trigger's own refusal keeps its text.
QString engineErrorText(sqlite3* db);
// The sentence for a system error number (errno).
QString systemErrorText(int errnoValue);
// The sentence for a failed file operation of Qt: the system error when one is known (non-zero),
// else the kind of failure. A write or resource failure where the disk of `fileName` has no free
// space left reads as the full disk.
QString fileErrorText(QFileDevice::FileError error, const QString& fileName = QString(), int errnoValue = 0);
QString fileErrorText(const QFileDevice& file);
// The same for any device a writer writes to (a file, or a buffer in tests).
QString deviceErrorText(const QIODevice& device);

} // namespace store
