#include "output.h"

#include "store/error_text.h"

#include <QIODevice>

namespace exchange {
namespace {

constexpr qsizetype kChunk = 1 << 18;

} // namespace

TextEncoder::TextEncoder(Encoding encoding)
    : m_encoding(encoding) {}

QByteArray TextEncoder::preamble() const {
    return m_encoding == Encoding::Utf8 ? store::utf8Mark() : QByteArray();
}

QByteArray TextEncoder::encode(const QString& text) {
    if (m_encoding == Encoding::Utf8)
        return text.toUtf8();
    std::optional<QByteArray> bytes = m_cp1251.encode(text);
    if (!bytes)
        throw NeedsUnicode{};
    return *std::move(bytes);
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
