// Where the directory lives: the folder rule, the --folder switch, the first start and the program
// itself started on a folder.
#include "support/modal_dialog.h"
#include "support/scripted_operator.h"
#include "support/test_db.h"
#include "support/window_fixture.h"

#include "admin/directory_file.h"
#include "app/directory_start.h"
#include "app/first_start_dialog.h"
#include "store/database.h"
#include "tools/directory_folder.h"
#include "tools/drive_type.h"
#include "tools/program_version.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

namespace {

using Choice = app::FirstStartDialog::Choice;
using Kind = tools::DirectoryFolder::Kind;

// Adds a trailing slash unless one is there, as the folders the rule reports end in one: /tmp/x
// becomes /tmp/x/, while /tmp/x/ stays.
QString slash(const QString& folder) {
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// ASSERT_TRUE here returns from this helper only; a failed open is recorded and the calling test
// goes on.
void writeBytes(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Every file and folder under a folder, relative to it: what a start wrote.
QStringList tree(const QString& folder) {
    // Collects paths relative to folder, hidden entries included, and sorts them so two walks
    // compare equal whatever order the file system lists them in.
    QStringList entries;
    const QDir root(folder);
    // std::function lets the lambda call itself for each subfolder.
    const std::function<void(const QString&)> walk = [&](const QString& path) {
        for (const QFileInfo& i :
             QDir(path).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
            entries.append(root.relativeFilePath(i.filePath()));
            if (i.isDir())
                walk(i.filePath());
        }
    };
    walk(folder);
    entries.sort();
    return entries;
}

// A tmpfs of its own, mounted read-only when asked (a CD, a write-protected share); unmounted when
// done. Root alone may mount, so the cases that need it skip elsewhere.
struct Mount {
    // Mounts a 1 MB tmpfs over the temporary folder. fill writes into it while it is still
    // writable, and only then is it remounted read-only. Any failed mount leaves mounted false,
    // which the tests read as a reason to skip.
    explicit Mount(bool readOnly, const std::function<void(const QString&)>& fill = {}) {
        const QByteArray path = QFile::encodeName(dir.path());
        mounted = ::mount("tmpfs", path.constData(), "tmpfs", 0, "size=1m") == 0;
        if (mounted && fill)
            fill(dir.path());
        if (mounted && readOnly)
            mounted = ::mount(nullptr, path.constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    // Runs before the member dir is destroyed, so the tmpfs is lazily detached before the
    // temporary folder is removed.
    ~Mount() { ::umount2(QFile::encodeName(dir.path()).constData(), MNT_DETACH); }
    QString path() const { return dir.path(); }
    QTemporaryDir dir;
    bool mounted = false;
};

// installedProgramFolder is fixed to /usr/bin so a temporary program folder counts as a plain one.
// The read-only media check is the real one, which the mounted cases rely on.
tools::DirectoryFolderFacts facts(const QString& program, const QString& userData) {
    tools::DirectoryFolderFacts f;
    f.programFolder = program;
    f.userDataFolder = userData;
    f.installedProgramFolder = QStringLiteral("/usr/bin");
    f.isReadOnlyMedia = tools::isReadOnlyMedia;
    return f;
}

// Each case gives the arguments, the folder taken, the switches left in order, and whether an
// error is expected. Both the separate and the = form are accepted; a missing or empty value or a
// repeated switch is an error naming --folder.
TEST(FolderSwitch, IsTakenOutOfTheSwitches) {
    struct Case {
        QStringList arguments;
        std::optional<QString> folder;
        QStringList rest;
        bool error;
    };
    const std::vector<Case> cases{
        {{u"ed"_qs, u"--folder"_qs, u"/srv/abon"_qs, u"nl"_qs}, u"/srv/abon"_qs, {u"ed"_qs, u"nl"_qs}, false},
        {{u"--folder=/srv/a b"_qs, u"tr"_qs}, u"/srv/a b"_qs, {u"tr"_qs}, false},
        {{u"tr"_qs, u"ed"_qs}, std::nullopt, {u"tr"_qs, u"ed"_qs}, false},
        {{u"tr"_qs, u"--folder"_qs}, std::nullopt, {}, true},
        {{u"--folder="_qs}, std::nullopt, {}, true},
        {{u"--folder"_qs, u""_qs}, std::nullopt, {}, true},
        {{u"--folder"_qs, u"/a"_qs, u"--folder"_qs, u"/b"_qs}, std::nullopt, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const tools::FolderSwitch s = tools::takeFolderSwitch(c.arguments);
        EXPECT_EQ(!s.error.isEmpty(), c.error) << s.error.toStdString();
        if (c.error) {
            EXPECT_TRUE(s.error.contains(u"--folder"_qs));
            continue;
        }
        EXPECT_EQ(s.folder, c.folder);
        EXPECT_EQ(s.rest, c.rest);
    }
}

// Three scopes are tested: a writable program folder, an installed program folder, and a given
// folder. The user data path is only a name under userData and is never created.
TEST(DirectoryFolderRule, GivenProgramOrUserDataFolder) {
    QTemporaryDir program, userData, given;
    const QString data = userData.filePath(u"share/Абонтека"_qs);
    {
        SCOPED_TRACE("a writable program folder without a directory keeps it beside the program");
        const auto d = tools::chooseDirectoryFolder(facts(program.path(), data));
        ASSERT_TRUE(d.ok()) << d.error.toStdString();
        EXPECT_EQ(d.kind, Kind::Program);
        EXPECT_EQ(d.folder, slash(program.path()));
        EXPECT_FALSE(d.hasDirectory);
        EXPECT_FALSE(d.readOnly);
    }
    {
        SCOPED_TRACE("the packaged programs' folder is never used unless it holds a directory");
        auto f = facts(program.path(), data);
        // The installed folder, given with a trailing slash, still matches the program folder, so
        // the rule falls to the user data folder.
        f.installedProgramFolder = program.path() + u"/"_qs;
        const auto d = tools::chooseDirectoryFolder(f);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.kind, Kind::UserData);
        EXPECT_EQ(d.folder, slash(data));
        EXPECT_FALSE(QFileInfo::exists(data)) << "deciding writes nothing";
        // Any nomerix.mdb, even a one-byte file, counts as a directory there, and then the
        // installed program folder is chosen.
        writeBytes(program.filePath(u"nomerix.mdb"_qs), "x");
        const auto there = tools::chooseDirectoryFolder(f);
        EXPECT_EQ(there.kind, Kind::Program);
        EXPECT_TRUE(there.hasDirectory);
    }
    {
        SCOPED_TRACE("--folder wins over a program folder holding a directory");
        auto f = facts(program.path(), data);
        // The /./ tail is normalised away: the chosen folder equals the given path plus one slash.
        f.givenFolder = given.path() + u"/./"_qs;
        const auto d = tools::chooseDirectoryFolder(f);
        ASSERT_TRUE(d.ok());
        EXPECT_EQ(d.kind, Kind::Given);
        EXPECT_EQ(d.folder, slash(given.path()));
        EXPECT_FALSE(d.hasDirectory);
    }
}

// Only the start of each message is checked, so text after it may change.
TEST(DirectoryFolderRule, BadFoldersGiveARussianMessage) {
    QTemporaryDir program, any;
    writeBytes(any.filePath(u"plain"_qs), "text");
    struct Case {
        const char* what;
        QString given;
        QString message;
    };
    const std::vector<Case> cases{
        {"a missing folder", any.filePath(u"нет такой"_qs),
         u"Папка справочника "_qs + any.filePath(u"нет такой"_qs) + u" не найдена."_qs},
        {"a file", any.filePath(u"plain"_qs), any.filePath(u"plain"_qs) + u" — это файл, а не папка."_qs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto f = facts(program.path(), any.filePath(u"data"_qs));
        f.givenFolder = c.given;
        const auto d = tools::chooseDirectoryFolder(f);
        EXPECT_FALSE(d.ok());
        EXPECT_TRUE(d.error.startsWith(c.message)) << d.error.toStdString();
    }
}

// A folder that cannot be written: with a directory it is only read, without one it is refused.
TEST(DirectoryFolderRule, AReadOnlyFolderIsReadOrRefused) {
    // The directory file is written by fill before the remount, the one moment this tmpfs can be
    // written.
    Mount withDirectory(true,
                        [](const QString& path) { admin::createDirectoryFile(path + u"/nomerix.mdb"_qs); });
    Mount empty(true);
    // Either mount failing skips the whole test, so none of its checks run half set up.
    if (!withDirectory.mounted || !empty.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    QTemporaryDir program;
    auto f = facts(program.path(), program.filePath(u"data"_qs));
    f.givenFolder = withDirectory.path();
    auto d = tools::chooseDirectoryFolder(f);
    ASSERT_TRUE(d.ok()) << d.error.toStdString();
    EXPECT_TRUE(d.readOnly);
    EXPECT_TRUE(d.hasDirectory);

    // The same facts with an empty read-only folder are refused, because no directory could be
    // made there.
    f.givenFolder = empty.path();
    d = tools::chooseDirectoryFolder(f);
    EXPECT_FALSE(d.ok());
    EXPECT_TRUE(d.error.startsWith(u"В папку справочника "_qs + empty.path() + u" нельзя записывать"_qs))
        << d.error.toStdString();

    // A program on read-only media without a directory keeps it in the user's data folder.
    d = tools::chooseDirectoryFolder(facts(empty.path(), program.filePath(u"data"_qs)));
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d.kind, Kind::UserData);
    // With one, the program folder is used read-only, as from a CD.
    d = tools::chooseDirectoryFolder(facts(withDirectory.path(), program.filePath(u"data"_qs)));
    EXPECT_EQ(d.kind, Kind::Program);
    EXPECT_TRUE(d.readOnly);
}

// ---- The first start ----

struct FirstStartCase {
    // home is declared first, so the two paths built from it are filled in after it exists.
    QTemporaryDir home;
    QString program = home.filePath(u"usr/bin"_qs);
    QString data = home.filePath(u".local/share/Абонтека"_qs);
    ScriptedOperator port;
    // Only the program folder and .local are made; the user data folder is left for the start to
    // create.
    FirstStartCase() {
        QDir().mkpath(program);
        QDir().mkpath(home.filePath(u".local"_qs));
    }
    // Marks the program folder as the installed one, so without a directory there the rule turns
    // to the user data folder.
    tools::DirectoryFolderFacts installed() const {
        auto f = facts(program, data);
        f.installedProgramFolder = program;
        return f;
    }
    // Starts with the real dialog, pressing the named button.
    std::optional<app::DirectoryStart> start(const char16_t* button, bool* convertShown = nullptr) {
        // sampleRows 500 sizes the sample directory. ask shows the real dialog for the chosen
        // folder and returns the choice as an int.
        app::FirstStart first;
        first.sampleRows = 500;
        first.ask = [&](const QString& folder) {
            app::FirstStartDialog dialog(folder, true);
            // driveModal runs exec and, once the dialog is up, records whether the convert button
            // is visible and clicks the named button; EXPECT_TRUE fails the test if it could not
            // drive it.
            const bool driven = driveModal<app::FirstStartDialog>(
                [&] { dialog.exec(); },
                [&](app::FirstStartDialog& d) {
                    if (convertShown)
                        *convertShown = d.findChild<QPushButton*>(u"FirstStartConvert"_qs)->isVisible();
                    d.findChild<QPushButton*>(QString::fromUtf16(button))->click();
                });
            EXPECT_TRUE(driven);
            return int(dialog.choice());
        };
        // The operator port is the scripted one, so file questions are answered from what the test
        // queued and every box is recorded.
        return app::startDirectory(installed(), port, first);
    }
};

// The home tree is compared before and after, so Cancel must leave no file or folder, and it must
// show no box.
TEST(FirstStart, CancelEndsWithNothingWritten) {
    FirstStartCase c;
    const QStringList before = tree(c.home.path());
    bool convertShown = false;
    EXPECT_FALSE(c.start(u"FirstStartCancel", &convertShown));
    EXPECT_EQ(tree(c.home.path()), before);
    EXPECT_TRUE(c.port.boxes().isEmpty());
    EXPECT_TRUE(convertShown);
    // Cancelling the choice of the old file ends the same way.
    c.port.answerFile(std::nullopt);
    // A nullopt answer stands for the file chooser being cancelled, so choosing Convert and then
    // dropping the file also ends with nothing made.
    EXPECT_FALSE(c.start(u"FirstStartConvert"));
    EXPECT_EQ(tree(c.home.path()), before);
}

// An old directory file (Jet 4) is converted into the user's data folder; the old file is only read.
TEST(FirstStart, ConvertsAnOldDirectoryFile) {
    FirstStartCase c;
    const QString old = c.home.filePath(u"old.mdb"_qs);
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOMERIX_MIGRATION_FIXTURES "/directory-jet4.mdb"), old));
    // The old file is read into memory first, so it can be compared byte for byte after the
    // conversion.
    const QByteArray before = [&] {
        QFile f(old);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    c.port.answerFile(old);
    const auto started = c.start(u"FirstStartConvert");
    ASSERT_TRUE(started) << c.port.texts().join(u'|').toStdString();
    EXPECT_EQ(started->folder, slash(c.data));
    EXPECT_EQ(admin::readDirectoryInfo(c.data + u"/nomerix.mdb"_qs).abData, 2000);
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before);

    // A file that is not an old directory: the conversion's message, and no folder left.
    FirstStartCase bad;
    // A text file named .mdb must fail with exactly one box, and the user data folder made for it
    // must be gone.
    writeBytes(bad.home.filePath(u"text.mdb"_qs), "not a database");
    bad.port.answerFile(bad.home.filePath(u"text.mdb"_qs));
    EXPECT_FALSE(bad.start(u"FirstStartConvert"));
    ASSERT_EQ(bad.port.boxes().size(), 1);
    EXPECT_TRUE(bad.port.boxes()[0].text.startsWith(u"Справочник не создан в папке "_qs + slash(bad.data)));
    EXPECT_FALSE(QFileInfo::exists(bad.data));
}

TEST(FirstStart, MakesTheUserDataFolderAndAnEmptyOrSampleDirectory) {
    // Empty gives zero rows and Sample gives the 500 of sampleRows; each run uses a fresh home.
    for (const auto& [button, rows] :
         {std::pair{u"FirstStartEmpty", 0}, std::pair{u"FirstStartSample", 500}}) {
        FirstStartCase c;
        const auto started = c.start(button);
        ASSERT_TRUE(started);
        EXPECT_EQ(started->folder, slash(c.data));
        EXPECT_FALSE(started->readOnly);
        // The new folder must hold nothing but nomerix.mdb, hidden files included.
        EXPECT_EQ(QDir(c.data).entryList(QDir::Files | QDir::Hidden), QStringList{u"nomerix.mdb"_qs});
        EXPECT_EQ(admin::readDirectoryInfo(c.data + u"/nomerix.mdb"_qs).abData, rows);
        EXPECT_TRUE(c.port.boxes().isEmpty());
        // The next start finds it and asks nothing.
        app::FirstStart never;
        // A second start whose ask fails the test if called proves the existing directory is found
        // without asking.
        never.ask = [](const QString&) -> int {
            ADD_FAILURE() << "asked again";
            return int(Choice::Cancel);
        };
        EXPECT_TRUE(app::startDirectory(c.installed(), c.port, never));
    }
}

// A user data folder that cannot be made: a clear message and no folder left half-made.
TEST(FirstStart, AnUnwritableUserDataFolderIsReportedAndNothingIsMade) {
    // The user data folder lies inside a read-only mount, so making it fails. Exactly one box with
    // the error icon is expected, and the mount stays empty.
    Mount readOnlyHome(true);
    if (!readOnlyHome.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    FirstStartCase c;
    c.data = readOnlyHome.path() + u"/.local/share/Абонтека"_qs;
    EXPECT_FALSE(c.start(u"FirstStartEmpty"));
    ASSERT_EQ(c.port.boxes().size(), 1);
    EXPECT_EQ(c.port.boxes()[0].icon, store::OperatorPort::Icon::Error);
    EXPECT_TRUE(c.port.boxes()[0].text.startsWith(u"Не удалось создать папку справочника "_qs + c.data))
        << c.port.boxes()[0].text.toStdString();
    EXPECT_TRUE(tree(readOnlyHome.path()).isEmpty());
}

// A directory that cannot be completed (the disk fills up) leaves neither file nor folder.
TEST(FirstStart, AFailedCreationLeavesNothing) {
    // A writable 1 MB tmpfs that fills up while the sample is written.
    Mount small(false);
    if (!small.mounted)
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    FirstStartCase c;
    c.data = small.path() + u"/share/Абонтека"_qs;
    c.port.clear();
    app::FirstStart first;
    first.sampleRows = 100000; // far more than the 1 MB disk holds
    // ask chooses Sample at once, without a dialog.
    first.ask = [](const QString&) {
        return int(Choice::Sample);
    };
    EXPECT_FALSE(app::startDirectory(c.installed(), c.port, first));
    ASSERT_EQ(c.port.boxes().size(), 1);
    EXPECT_TRUE(c.port.boxes()[0].text.startsWith(u"Справочник не создан в папке "_qs + slash(c.data)))
        << c.port.boxes()[0].text.toStdString();
    // The folders made on the way to the file must be gone as well, not only the file.
    EXPECT_TRUE(tree(small.path()).isEmpty()) << tree(small.path()).join(u' ').toStdString();
}

// ---- The window on a folder it cannot write ----

TEST(DirectoryFolderWindow, AnUnwritableFolderOpensTheDirectoryReadOnly) {
    // readOnlyFolder is set in the options rather than on disk. The window still starts, shows one
    // box naming the folder, opens the database read-only and disables EdMode.
    TestDb db;
    ScriptedOperator port;
    app::StartupOptions options = testStartupOptions(db, port);
    options.readOnlyFolder = true;
    app::TFormMain window(options);
    ASSERT_FALSE(window.terminated());
    ASSERT_EQ(port.boxes().size(), 1);
    EXPECT_EQ(port.boxes()[0].text,
              u"В папку справочника "_qs + slash(db.folder()) +
                  u" нельзя записывать: программа будет работать только в режиме чтения!"_qs);
    EXPECT_TRUE(window.database().settings().readOnly);
    EXPECT_FALSE(window.item(u"EdMode"_qs)->isEnabled());
}

// ---- The program itself ----

struct ProgramRun {
    // -1 stands for a run that did not end normally, as runProgram sets it.
    int exitCode = -1;
    QString out, err;
};

// Runs the built program with the offscreen platform and NOMERIX_SMOKE_START set, waiting up to 60
// seconds. The exit code counts only on a normal exit, and both output streams are decoded as
// UTF-8.
ProgramRun runProgram(const QStringList& args,
                      const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    QProcessEnvironment e = env;
    e.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    e.insert(u"NOMERIX_SMOKE_START"_qs, u"1"_qs);
    p.setProcessEnvironment(e);
    p.start(QStringLiteral(NOMERIX_PROGRAM), args);
    EXPECT_TRUE(p.waitForFinished(60'000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// An unknown platform name would stop any start that needs a display, so --version and --help
// exiting 0 shows neither needs one. The full program version must begin with the project version.
TEST(Program, VersionAndHelpNeedNoDisplay) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_qs, u"no-such-platform"_qs);
    ProgramRun r = runProgram({u"--version"_qs}, env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, u"nomerix "_qs + QString::fromLatin1(tools::kProjectVersion) + u'\n');
    EXPECT_TRUE(
        QString::fromLatin1(tools::kProgramVersion).startsWith(QString::fromLatin1(tools::kProjectVersion)));
    r = runProgram({u"--help"_qs}, env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith(u"Использование: nomerix [--folder ПАПКА]"_qs)) << r.out.toStdString();
}

TEST(Program, OpensTheDirectoryOfTheGivenFolder) {
    TestDb db({{u"2231111"_qs, u"Иванов"_qs, {}, {}, {}, {}}, {u"2232222"_qs, u"Петров"_qs, {}, {}, {}, {}}});
    // The switches after --folder still act, and the lock of one running copy is the test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QTemporaryDir runtime;
    env.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    const ProgramRun r = runProgram({u"--folder"_qs, db.folder(), u"nl"_qs}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The output names the directory file under the given folder, with a slash between, and counts
    // the two records.
    EXPECT_EQ(r.out, u"Справочник "_qs + slash(db.folder()) + u"nomerix.mdb: открыт, записей 2\n"_qs);
    // The whole result is counted, not the rows the grid has fetched so far.
    TestDb big;
    // The recursive query inserts 1500 rows, with phones 1000001 to 1001500.
    big.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
             "INSERT INTO AB_DATA (TEL, FIO) SELECT 1000000 + i, 'А' || i FROM n"_qs);
    const ProgramRun many = runProgram({u"--folder"_qs, big.folder()}, env);
    EXPECT_EQ(many.out, u"Справочник "_qs + slash(big.folder()) + u"nomerix.mdb: открыт, записей 1500\n"_qs)
        << many.err.toStdString();
}

TEST(Program, ABadFolderEndsWithAMessageAndWritesNothing) {
    // runtime gives each run its own XDG_RUNTIME_DIR, and each case's tree is compared around the
    // run, so a refused folder must leave dir untouched.
    QTemporaryDir dir, runtime;
    writeBytes(dir.filePath(u"plain"_qs), "text");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    const std::vector<std::pair<QStringList, QString>> cases{
        {{u"--folder"_qs, dir.filePath(u"missing"_qs)},
         u"Папка справочника "_qs + dir.filePath(u"missing"_qs) + u" не найдена."_qs},
        {{u"--folder"_qs, dir.filePath(u"plain"_qs)},
         dir.filePath(u"plain"_qs) + u" — это файл, а не папка."_qs},
        {{u"--folder"_qs}, u"После ключа --folder нужно указать папку справочника."_qs},
    };
    // Each case needs a non-zero exit and stderr beginning with the message; the last case is
    // --folder with no value.
    for (const auto& [args, message] : cases) {
        const QStringList before = tree(dir.path());
        const ProgramRun r = runProgram(args, env);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(r.err.startsWith(message)) << r.err.toStdString();
        EXPECT_EQ(tree(dir.path()), before);
    }
}

} // namespace

namespace {

// A folder holding a directory that this user may not write: the program opens it read-only and
// writes nothing there. The program runs as the user "nobody" (setpriv), so the folder's permissions
// bind it; without root or setpriv the case skips.
TEST(Program, AFolderTheUserCannotWriteIsOpenedReadOnly) {
    // setpriv is looked up on PATH; both it and an effective uid of 0 are needed.
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_qs);
    if (::geteuid() != 0 || setpriv.isEmpty())
        GTEST_SKIP() << "needs root and setpriv to run the program as another user";
    QTemporaryDir folder, bin, runtime;
    // The owner keeps every right, while group and others may read and enter but not write. The
    // program, run as another user, can therefore open the folder but not change it.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    QFile::setPermissions(folder.path(), open);
    QFile::setPermissions(bin.path(), open);
    // The sample directory's 50 rows are what the program must report. The program is copied into
    // bin, which the same permissions open to the other user.
    admin::createSampleFile(folder.filePath(u"nomerix.mdb"_qs), 50, 1);
    const QString program = bin.filePath(u"nomerix"_qs);
    ASSERT_TRUE(QFile::copy(QStringLiteral(NOMERIX_PROGRAM), program));
    // The runtime folder, which also serves as HOME, is handed to the uid and gid the program runs
    // as, so it can write there.
    ASSERT_EQ(::chown(QFile::encodeName(runtime.path()).constData(), 65534, 65534), 0);
    const QStringList before = tree(folder.path());

    QProcess p;
    // A fresh environment, not the system one, so only these four variables reach the program.
    QProcessEnvironment env;
    env.insert(u"HOME"_qs, runtime.path());
    env.insert(u"XDG_RUNTIME_DIR"_qs, runtime.path());
    env.insert(u"QT_QPA_PLATFORM"_qs, u"offscreen"_qs);
    env.insert(u"NOMERIX_SMOKE_START"_qs, u"1"_qs);
    p.setProcessEnvironment(env);
    // --clear-groups drops the test's groups, so none of them can give write access.
    p.start(setpriv, {u"--reuid=65534"_qs, u"--regid=65534"_qs, u"--clear-groups"_qs, program, u"--folder"_qs,
                      folder.path()});
    ASSERT_TRUE(p.waitForFinished(60'000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
    EXPECT_EQ(out, u"Справочник "_qs + slash(folder.path()) + u"nomerix.mdb: открыт, записей 50\n"_qs);
    EXPECT_TRUE(err.contains(u"нельзя записывать: программа будет работать только в режиме чтения!"_qs))
        << err.toStdString();
    // The folder's tree must match the one taken before the run: nothing is written beside the
    // directory.
    EXPECT_EQ(tree(folder.path()), before);
}

} // namespace
