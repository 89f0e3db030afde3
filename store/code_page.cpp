#include "code_page.h"

namespace store {

Windows1251::Windows1251()
    : m_encoder("windows-1251") {}

std::optional<QByteArray> Windows1251::encode(QStringView text) {
    QByteArray bytes = m_encoder.encode(text);
    if (m_encoder.hasError()) {
        m_encoder.resetState();
        return std::nullopt;
    }
    return bytes;
}

} // namespace store
