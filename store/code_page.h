#pragma once

#include <QByteArray>
#include <QStringEncoder>
#include <QStringView>

#include <optional>
#include <vector>

namespace store {

// The one rule of the directory's text files (the export, the save-as texts, the change table's
// export and the log logfile.txt): they are Windows-1251 while every character fits; a file that
// must hold a character the code page lacks (ü, Ø, ә, emoji) is UTF-8 with a byte-order mark
// instead, so nothing is lost. The code page's substitute (byte 26, which readers take for the end
// of the file) is never written.
class Windows1251 final {
public:
    Windows1251();
    // The text in Windows-1251; nullopt when a character is not in the code page.
    std::optional<QByteArray> encode(QStringView text);

private:
    QStringEncoder m_encoder;
};

// The Windows-1251 byte of each character of the Basic Multilingual Plane that the code page holds;
// 0 where it holds none (or where only the encoder itself can tell): a quick path beside encode().
const std::vector<unsigned char>& windows1251Bytes();

// The byte-order mark that starts a text file in UTF-8.
inline QByteArray utf8Mark() {
    return QByteArrayLiteral("\xEF\xBB\xBF");
}

} // namespace store
