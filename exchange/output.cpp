#include "output.h"

#include "store/error_text.h"

#include <QIODevice>

namespace exchange {
namespace {

constexpr qsizetype kChunk = 1 << 18;

} // namespace

TextEncoder::TextEncoder(Encoding encoding)
    : m_encoding(encoding)
    , m_cp1251("windows-1251") {}

QByteArray TextEncoder::preamble() const {
    return m_encoding == Encoding::Utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
}

QByteArray TextEncoder::encode(const QString& text) {
    if (m_encoding == Encoding::Utf8)
        return text.toUtf8();
    QByteArray bytes = m_cp1251.encode(text);
    // The encoder writes a character it lacks as byte 26, which readers take for the end of the file.
    if (m_cp1251.hasError())
        throw NeedsUnicode{};
    return bytes;
}

ByteSink::ByteSink(QIODevice& device)
    : m_device(device) {
    m_buffer.reserve(kChunk + 4096);
}

void ByteSink::put(std::string_view bytes) {
    m_buffer.append(bytes.data(), qsizetype(bytes.size()));
    if (m_buffer.size() >= kChunk)
        flush();
}

void ByteSink::put(char c) {
    m_buffer.append(c);
    if (m_buffer.size() >= kChunk)
        flush();
}

void ByteSink::flush() {
    if (m_buffer.isEmpty())
        return;
    if (m_device.write(m_buffer) != m_buffer.size())
        throw WriteFailed(store::deviceErrorText(m_device));
    m_written += m_buffer.size();
    m_buffer.clear();
}

} // namespace exchange
