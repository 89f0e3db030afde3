#pragma once

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <sys/mount.h>

// A tmpfs of its own (or a read-only bind mount of a folder), mounted for the test and unmounted
// after it. Mounting needs root; a test that cannot mount skips with a message.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes, bool readOnlyBindOf = false, const QString& source = {}) {
        const QByteArray target = QFile::encodeName(m_dir.path());
        if (readOnlyBindOf) {
            const QByteArray from = QFile::encodeName(source);
            m_mounted = ::mount(from.constData(), target.constData(), nullptr, MS_BIND, nullptr) == 0;
            if (m_mounted && ::mount(nullptr, target.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY,
                                     nullptr) != 0) {
                ::umount(target.constData());
                m_mounted = false;
            }
        } else {
            const QByteArray options = "size=" + QByteArray::number(bytes);
            m_mounted = ::mount("tmpfs", target.constData(), "tmpfs", 0, options.constData()) == 0;
        }
    }
    ~SmallDisk() {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    // Takes every free byte with a file of its own, so that the next file written finds the disk full.
    void fill() const {
        QFile filler(file("filler"));
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Append))
            return;
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
        // The last bytes that fit a smaller block.
        while (filler.write(block.left(64)) == 64 && filler.flush()) {
        }
    }
    QString path() const { return m_dir.path(); }
    QString file(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)); }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};
