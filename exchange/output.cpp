/*
 * Turns text into the bytes of an output file, either UTF-8 (with its byte-order mark as preamble)
 * or Windows-1251, and buffers those bytes to a device. TextEncoder::append converts a UTF-8 value
 * character by character and falls back to encode for anything its table lacks. encode throws
 * NeedsUnicode when the code page cannot hold a character. ByteSink gathers the bytes and writes
 * them in chunks.
 */
#include "output.h"

#include "store/error_text.h"
#include "store/text_fold.h"

#include <QIODevice>

#include <vector>

namespace exchange {
namespace {

// Bytes gathered before a write: 1 << 18 = 262144. Any put that leaves the buffer at this size or
// more flushes it.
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

namespace {

bool breaksLine(char32_t c) {
    return c == u'\t' || c == u'\r' || c == u'\n';
}

} // namespace

void TextEncoder::append(std::string& out, std::string_view utf8, bool oneLine) {
    const size_t start = out.size();
    const std::vector<unsigned char>& table = store::windows1251Bytes();
    for (size_t i = 0; i < utf8.size();) {
        const size_t at = i;
        char32_t c;
        if (!store::text::nextUtf8(utf8, i, c)) {
            // Bytes that are not UTF-8 read as Qt reads them: the value goes the long way.
            out.resize(start);
            QString text = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
            if (oneLine)
                for (QChar& ch : text)
                    if (breaksLine(ch.unicode()))
                        ch = u' ';
            const QByteArray bytes = encode(text);
            out.append(bytes.constData(), size_t(bytes.size()));
            return;
        }
        // Tab, CR and LF become spaces, so a value cannot split a field or a line.
        if (oneLine && breaksLine(c)) {
            out += ' ';
        } else if (m_encoding == Encoding::Utf8) {
            out.append(utf8.substr(at, i - at));
        } else if (c < 0x10000 && table[c] != 0) {
            out += char(table[c]);
        } else {
            // Not in the table: the encoder decides (and refuses what the code page lacks).
            const QByteArray bytes = encode(QString::fromUcs4(&c, 1));
            out.append(bytes.constData(), size_t(bytes.size()));
        }
    }
}

ByteSink::ByteSink(QIODevice& device)
    : m_device(device) {
    // The extra 4096 bytes let a put of up to that size land on a buffer just under kChunk without
    // growing it.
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
    // A short write throws, and m_written then counts only the earlier chunks.
    if (m_device.write(m_buffer) != m_buffer.size())
        throw WriteFailed(store::deviceErrorText(m_device));
    m_written += m_buffer.size();
    m_buffer.clear();
}

} // namespace exchange
