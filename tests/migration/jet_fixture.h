#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>

// The old-format fixtures and the byte-level changes the bad-input tests make to them. The
// changes follow the file format: the header's masked fields are unmasked with the engine's
// fixed RC4 key and masked again, page encoding is RC4 with the file's key, and table definitions
// are edited where their column entries and names lie.
namespace jetfixture {

inline QString fixture(const char* name) {
    return QStringLiteral(NOMERIX_MIGRATION_FIXTURES "/") + QString::fromLatin1(name);
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

inline void rc4(const unsigned char* key, int keyLength, unsigned char* data, qsizetype length) {
    unsigned char s[256];
    for (int i = 0; i < 256; ++i)
        s[i] = static_cast<unsigned char>(i);
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % keyLength]) & 0xff;
        std::swap(s[i], s[j]);
    }
    for (qsizetype n = 0, i = 0, j = 0; n < length; ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        data[n] ^= s[(s[i] + s[j]) & 0xff];
    }
}

inline bool isJet3(const QByteArray& file) {
    return file.size() > 0x14 && file[0x14] == 0;
}

inline int pageSize(const QByteArray& file) {
    return isJet3(file) ? 2048 : 4096;
}

// Unmasks the header's fields (from 0x18), lets change() edit them, masks them again.
template <typename Change> void editHeader(QByteArray& file, Change change) {
    static const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    const int length = isJet3(file) ? 126 : 128;
    auto* p = reinterpret_cast<unsigned char*>(file.data()) + 0x18;
    rc4(key, 4, p, length);
    change(reinterpret_cast<unsigned char*>(file.data()));
    rc4(key, 4, p, length);
}

inline void put16(unsigned char* p, int v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

inline int get16(const QByteArray& b, qsizetype at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

inline QByteArray utf16(const char* ascii) {
    QByteArray out;
    for (const char* c = ascii; *c; ++c) {
        out.append(*c);
        out.append('\0');
    }
    return out;
}

// Encodes every page but the first with RC4 under key ^ page, the engine's own page encoding.
inline void encodePages(QByteArray& file, std::uint32_t key) {
    const int size = pageSize(file);
    for (qsizetype page = 1; page * size < file.size(); ++page) {
        unsigned char k[4];
        put32(k, key ^ std::uint32_t(page));
        rc4(k, 4, reinterpret_cast<unsigned char*>(file.data()) + page * size, size);
    }
}

// The offset of the Jet 4 table-definition page that holds the given text (an index or column
// name in UTF-16), or -1.
inline qsizetype definitionPage(const QByteArray& file, const char* marker) {
    const int size = pageSize(file);
    const QByteArray needle = utf16(marker);
    for (qsizetype at = size; at + size <= file.size(); at += size)
        if (file[at] == 0x02 && file.mid(at, size).contains(needle))
            return at;
    return -1;
}

struct ColumnEntry {
    qsizetype descriptor = -1; // offset of the column's 25-byte entry in the file
    qsizetype name = -1;       // offset of its name (UTF-16, after the 2-byte length)
    int nameBytes = 0;
};

// Finds a column of a Jet 4 table definition page: the entries follow the real indexes' entries,
// the names follow the entries, in the same order.
inline ColumnEntry column(const QByteArray& file, qsizetype page, const char* name) {
    const int columns = get16(file, page + 45);
    const int realIndexes = get16(file, page + 51);
    const qsizetype entries = page + 63 + qsizetype(realIndexes) * 12;
    qsizetype at = entries + qsizetype(columns) * 25;
    for (int i = 0; i < columns; ++i) {
        const int bytes = get16(file, at);
        if (file.mid(at + 2, bytes) == utf16(name))
            return {entries + qsizetype(i) * 25, at + 2, bytes};
        at += 2 + bytes;
    }
    return {};
}

// Replaces every occurrence of a name in the file, in one-byte and in UTF-16 form.
inline int replaceName(QByteArray& file, const char* from, const char* to) {
    int count = 0;
    for (const auto& [a, b] :
         {std::pair{QByteArray(from), QByteArray(to)}, std::pair{utf16(from), utf16(to)}}) {
        for (qsizetype at = file.indexOf(a); at >= 0; at = file.indexOf(a, at + 1)) {
            file.replace(at, b.size(), b);
            ++count;
        }
    }
    return count;
}

// The names of the files in a folder, hidden ones included.
inline QStringList filesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

} // namespace jetfixture
