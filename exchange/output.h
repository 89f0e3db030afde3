#pragma once

#include "store/code_page.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>
#include <QStringEncoder>

#include <stdexcept>
#include <string>
#include <string_view>

class QIODevice;

namespace exchange {

// Text files are written in Windows-1251 while every character fits; a file with a character
// the code page lacks is written again in UTF-8 with a byte-order mark, so nothing is lost (the
// rule of store/code_page.h).
enum class Encoding { Windows1251, Utf8 };

// A Windows-1251 text met a character that the code page lacks.
struct NeedsUnicode {};

// Writing the file failed; message() names the reason.
class WriteFailed : public std::runtime_error {
public:
    explicit WriteFailed(const QString& reason)
        : std::runtime_error(reason.toStdString())
        , m_reason(reason) {}
    const QString& reason() const { return m_reason; }

private:
    QString m_reason;
};

// Text in the file's encoding.
class TextEncoder final {
public:
    explicit TextEncoder(Encoding encoding);
    Encoding encoding() const { return m_encoding; }
    // The bytes that start the file: the byte-order mark of UTF-8, nothing for Windows-1251.
    QByteArray preamble() const;
    // Throws NeedsUnicode for a character Windows-1251 lacks.
    QByteArray encode(const QString& text);
    // A value given as UTF-8 appended to `out` in the file's encoding: the bytes encode() gives for
    // the same text, made without a QString in between (a save of a million rows makes six million
    // of them). `oneLine` writes TAB, CR and LF as spaces. Throws NeedsUnicode as encode() does.
    void append(std::string& out, std::string_view utf8, bool oneLine);

private:
    Encoding m_encoding;
    store::Windows1251 m_cp1251;
};

// Bytes gathered in memory and written to the device in large pieces. Throws WriteFailed.
class ByteSink final {
public:
    explicit ByteSink(QIODevice& device);
    void put(const QByteArray& bytes) { put(std::string_view(bytes.constData(), size_t(bytes.size()))); }
    void put(std::string_view bytes);
    void put(char c);
    // Writes what is gathered.
    void flush();
    // Bytes put so far.
    qint64 position() const { return m_written + m_buffer.size(); }
    QIODevice& device() { return m_device; }

private:
    QIODevice& m_device;
    QByteArray m_buffer;
    qint64 m_written = 0;
};

} // namespace exchange
