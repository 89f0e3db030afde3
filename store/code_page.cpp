/*
 * Encodes text to Windows-1251 through Qt's encoder. It also builds a lookup table from each Basic
 * Multilingual Plane character to its byte by decoding every byte once.
 */
#include "code_page.h"

#include <QStringDecoder>

namespace store {

Windows1251::Windows1251()
    : m_encoder("windows-1251") {}

std::optional<QByteArray> Windows1251::encode(QStringView text) {
    QByteArray bytes = m_encoder.encode(text);
    // The error is cleared so the encoder's next call starts fresh.
    if (m_encoder.hasError()) {
        m_encoder.resetState();
        return std::nullopt;
    }
    return bytes;
}

const std::vector<unsigned char>& windows1251Bytes() {
    static const std::vector<unsigned char> table = [] {
        std::vector<unsigned char> t(0x10000, 0);
        for (int b = 1; b < 0x80; ++b)
            t[size_t(b)] = static_cast<unsigned char>(b);
        QStringDecoder decode("windows-1251");
        for (int b = 0x80; b < 0x100; ++b) {
            const char byte = char(b);
            const QString c = decode(QByteArray(&byte, 1));
            // A byte that does not decode to exactly one proper character leaves its slot 0.
            if (c.size() == 1 && !c[0].isSurrogate() && c[0] != QChar::ReplacementCharacter)
                t[c[0].unicode()] = static_cast<unsigned char>(b);
        }
        return t;
    }();
    return table;
}

} // namespace store
