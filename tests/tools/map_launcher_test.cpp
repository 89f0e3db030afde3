/*
 * Tests the map launcher. It finds its program only as an executable file, or a link to one, named
 * exactly vmap in the folder it is given. Each time it is asked, it starts that program by full
 * path with no arguments, and it returns false when the program is gone. A stub program records
 * each start into a folder, so the tests can count the runs and check their arguments.
 */
#include "stub_program.h"
#include "support/qt_printers.h"

#include "tools/map_launcher.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The map program counts only as an executable file named exactly "vmap".
TEST(MapLauncher, PresentOnlyAsAnExecutableFileNamedVmap) {
    struct Case {
        const char* what;
        std::function<void(const QString& folder)> make;
        bool present;
    };
    // ASSERT inside this lambda only returns from the lambda, so a failed step ends that case's
    // set-up but not the test.
    auto file = [](const QString& path, QFile::Permissions permissions) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.close();
        ASSERT_TRUE(f.setPermissions(permissions));
    };
    const QFile::Permissions executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    const std::vector<Case> cases{
        {"nothing", [](const QString&) {}, false},
        {"an executable vmap", [&](const QString& f) { file(f + QStringLiteral("vmap"), executable); }, true},
        {"a vmap that may not be run",
         [&](const QString& f) { file(f + QStringLiteral("vmap"), QFile::ReadOwner | QFile::WriteOwner); },
         false},
        {"a Windows vmap.exe, even executable",
         [&](const QString& f) { file(f + QStringLiteral("vmap.exe"), executable); }, false},
        {"a folder named vmap", [](const QString& f) { ASSERT_TRUE(QDir(f).mkdir(QStringLiteral("vmap"))); },
         false},
        {"a link to an executable vmap",
         [&](const QString& f) {
             file(f + QStringLiteral("map-program"), executable);
             ASSERT_TRUE(QFile::link(f + QStringLiteral("map-program"), f + QStringLiteral("vmap")));
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        // The trailing slash matters because the cases append "vmap" directly to the folder.
        const QString folder = dir.path() + u'/';
        c.make(folder);
        EXPECT_EQ(tools::MapLauncher(folder).present(), c.present);
    }
}

// A folder with spaces and quotes is never split: each choice starts one process of the map
// program by its full path, with no switches.
TEST(MapLauncher, EachStartRunsTheProgramByItsFullPath) {
    QTemporaryDir dir;
    // The name holds spaces, both quote kinds and $HOME, so any shell-style splitting or expansion
    // of the path would start the wrong file or nothing.
    const QString folder = dir.filePath(QStringLiteral("Абонтека с \"картой\" 'и' $HOME")) + u'/';
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString records = dir.filePath(QStringLiteral("records"));
    ASSERT_TRUE(QDir().mkpath(records));
    ASSERT_TRUE(writeStubProgram(folder + QStringLiteral("vmap"), records));

    const tools::MapLauncher map(folder);
    EXPECT_EQ(map.program(), folder + QStringLiteral("vmap"));
    ASSERT_TRUE(map.present());
    EXPECT_TRUE(map.start());
    EXPECT_TRUE(map.start());
    // Both record files are awaited, since each start runs a separate process that may finish
    // after start returns.
    const QList<StubRun> runs = stubRuns(records, 2);
    ASSERT_EQ(runs.size(), 2);
    for (const StubRun& run : runs)
        EXPECT_EQ(run.arguments, QStringList());
}

TEST(MapLauncher, AProgramRemovedAfterStartUpFailsQuietly) {
    QTemporaryDir dir;
    // The folder is empty and present is never called, so start alone must return false.
    const tools::MapLauncher map(dir.path() + u'/');
    EXPECT_FALSE(map.start());
}

} // namespace
