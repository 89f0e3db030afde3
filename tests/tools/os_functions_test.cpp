/*
 * Checks the system-backed OS functions against real files in a temporary folder. Sizes are
 * 64-bit, with -1 for anything unreadable. File times are local, with today's midnight for a
 * missing file. Full paths come back absolute and cleaned, or as the text "ERROR". The tests also
 * cover the folder and system texts, disk and memory figures, and how a version text is packed
 * into version fields. Only the running program reports a version, and it takes that version from
 * the application version.
 */
#include "tools/os_functions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using tools::FileTimeKind;

class OsFunctionsTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // The file is closed when the QFile leaves scope at the end of the call; ASSERT returns early
    // if it cannot be created.
    void write(const QString& name, const QByteArray& bytes) {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    QTemporaryDir m_dir;
    tools::SystemOsFunctions m_os;
};

TEST_F(OsFunctionsTest, FileSizeIsSixtyFourBitAndMinusOneWhenUnreadable) {
    write(QStringLiteral("empty"), {});
    write(QStringLiteral("three"), "abc");
    {
        // A sparse file of 5 GiB: its size does not fit in 32 bits.
        QFile big(path(QStringLiteral("big")));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // resize sets the size without writing data: 5 << 30 is 5 × 1073741824 = 5368709120 bytes,
        // above the 4294967295 that 32 bits can hold.
        ASSERT_TRUE(big.resize(Q_INT64_C(5) << 30));
    }
    EXPECT_EQ(m_os.GetFileSizeOf(path(QStringLiteral("empty"))), 0);
    EXPECT_EQ(m_os.GetFileSizeOf(path(QStringLiteral("three"))), 3);
    EXPECT_EQ(m_os.GetFileSizeOf(path(QStringLiteral("big"))), Q_INT64_C(5368709120));
    EXPECT_EQ(m_os.GetFileSizeOf(path(QStringLiteral("missing"))), -1);
    // A folder and an empty path both count as unreadable, not as size zero.
    EXPECT_EQ(m_os.GetFileSizeOf(m_dir.path()), -1);
    EXPECT_EQ(m_os.GetFileSizeOf(QString()), -1);
}

TEST_F(OsFunctionsTest, FileTimesAreLocalWithTodayAtMidnightForAMissingFile) {
    write(QStringLiteral("dated"), "x");
    // The milliseconds are set too, so the equality below also checks that the time is read back
    // at full precision.
    const QDateTime written(QDate(2021, 3, 4), QTime(5, 6, 7, 890));
    {
        QFile file(path(QStringLiteral("dated")));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(written, QFileDevice::FileModificationTime));
    }
    const QDateTime read = m_os.GetFileDateTime(path(QStringLiteral("dated")), FileTimeKind::LastWritten);
    EXPECT_EQ(read, written);
    EXPECT_EQ(read.timeSpec(), Qt::LocalTime);

    // A missing file gives today's date at 00:00 for each of the three kinds, not an invalid time.
    const QDateTime midnight(QDate::currentDate(), QTime(0, 0));
    for (FileTimeKind kind : {FileTimeKind::Created, FileTimeKind::LastAccessed, FileTimeKind::LastWritten})
        EXPECT_EQ(m_os.GetFileDateTime(path(QStringLiteral("missing")), kind), midnight);
}

TEST_F(OsFunctionsTest, FullPathIsAbsoluteAndCleanOrError) {
    EXPECT_EQ(m_os.GetFullPath(QString()), QStringLiteral("ERROR"));
    // A path with an embedded NUL character also yields the ERROR text.
    EXPECT_EQ(m_os.GetFullPath(QStringLiteral("a") + QChar(0) + QStringLiteral("b")),
              QStringLiteral("ERROR"));
    EXPECT_EQ(m_os.GetFullPath(QStringLiteral("/x/./y/../nomerix.mdb")), QStringLiteral("/x/nomerix.mdb"));
    // A relative path is resolved against the current folder before "." and ".." are removed:
    // sub/../nomerix.mdb becomes <current>/nomerix.mdb.
    EXPECT_EQ(m_os.GetFullPath(QStringLiteral("sub/../nomerix.mdb")),
              QDir::currentPath() + QStringLiteral("/nomerix.mdb"));
}

TEST_F(OsFunctionsTest, FoldersAndSystemText) {
    EXPECT_TRUE(m_os.GetTempFolder().endsWith(u'/'));
    EXPECT_EQ(m_os.GetCurrentFolder(), QDir::currentPath());
    EXPECT_FALSE(m_os.GetWindowsFolder().isEmpty());
    EXPECT_FALSE(m_os.GetSystemFolder().isEmpty());
    // Only the upper bound is checked, so an empty name passes.
    EXPECT_LE(m_os.GetUserNameText().size(), tools::MaxUserNameLength);
    const QString os = m_os.GetOSVersionText();
    EXPECT_TRUE(os.startsWith(QStringLiteral("Linux Version "))) << os.toStdString();
    // The system text keeps a CR LF between the version and the build part, so it takes two lines
    // when shown.
    EXPECT_TRUE(os.contains(QStringLiteral("\r\n (Build "))) << os.toStdString();
    EXPECT_TRUE(os.endsWith(u')'));
}

TEST_F(OsFunctionsTest, DiskSpaceAndMemoryAreSixtyFourBitFigures) {
    const tools::DiskSpace space = m_os.diskSpace(m_dir.path());
    ASSERT_TRUE(space.readable());
    EXPECT_LE(space.available, space.total);
    EXPECT_FALSE(space.rootPath.isEmpty());
    // A folder that does not exist must report its figures as not readable.
    EXPECT_FALSE(m_os.diskSpace(path(QStringLiteral("no/such/folder"))).readable());

    const tools::MemoryFigures memory = m_os.memory();
    EXPECT_GT(memory.total, 0);
    EXPECT_GT(memory.available, 0);
    EXPECT_LE(memory.available, memory.total);
}

TEST(FileVersionTest, PartsComeFromTheHighAndLowWords) {
    // From "1.2.3.65535" the accessors read major 1, minor 2, release 3 and build 65535. 65535 is
    // the largest value a 16-bit word holds.
    const tools::FileVersion v = tools::versionFromText(QStringLiteral("1.2.3.65535"));
    EXPECT_EQ(v.fields[0], 0xFEEF04BDu);
    EXPECT_EQ(v.major(), 1);
    EXPECT_EQ(v.minor(), 2);
    EXPECT_EQ(v.release(), 3);
    EXPECT_EQ(v.build(), 65535);
    // An empty text, a part that is not a number, and 70000 (above 65535) each give all-zero
    // fields.
    for (const char* bad : {"", "x.1", "1.70000"}) {
        const tools::FileVersion zero = tools::versionFromText(QString::fromLatin1(bad));
        EXPECT_EQ(zero.fields, tools::FileVersion{}.fields) << bad;
    }
}

TEST_F(OsFunctionsTest, OnlyTheRunningProgramHasAVersion) {
    // The running program's version comes from the application version, so "2.7" reads back as
    // major 2 and minor 7. Any other file gives false and leaves its version at zero.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.7"));
    tools::FileVersion self;
    EXPECT_TRUE(m_os.ReadFileVersion(QCoreApplication::applicationFilePath(), self));
    EXPECT_EQ(self.major(), 2);
    EXPECT_EQ(self.minor(), 7);
    write(QStringLiteral("other"), "x");
    tools::FileVersion other;
    EXPECT_FALSE(m_os.ReadFileVersion(path(QStringLiteral("other")), other));
    EXPECT_EQ(other.major() + other.minor() + other.release() + other.build(), 0);
}

} // namespace
