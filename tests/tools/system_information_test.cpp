/*
 * Tests the system information text and the about texts. FactsOs replaces the OS functions with
 * facts the test sets, while file sizes and full paths still come from real files. The fixture
 * builds a three-row directory file and points the database settings at it. It then runs Sysinfo,
 * whose message box the scripted operator collects and whose error messages go into a list. The
 * checks cover the whole text byte for byte, the lines kept when facts are missing, a failing
 * count, and memory and version in the about texts.
 */
#include "support/qt_printers.h"
#include "support/scripted_operator.h"
#include "support/test_db.h"

#include "store/database.h"
#include "store/query.h"
#include "tools/os_functions.h"
#include "tools/program_version.h"
#include "tools/utility_commands.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using tools::FileTimeKind;

// The system's functions with the facts a test sets put in their place; file sizes and full
// paths stay the system's own, read from real files.
struct Facts {
    std::optional<tools::FileVersion> version; // none: the system's answer
    QString user, computer, windows, system, current, temp, osText;
    QDateTime created, written, accessed;
    tools::MemoryFigures memory;
};

class FactsOs final : public tools::SystemOsFunctions {
public:
    explicit FactsOs(Facts facts)
        : m_facts(std::move(facts)) {}
    // With a version set, that version is returned with true. Otherwise the system's own reading
    // runs, which gives a version only for the running program.
    bool ReadFileVersion(const QString& fileName, tools::FileVersion& version) const override {
        if (!m_facts.version)
            return SystemOsFunctions::ReadFileVersion(fileName, version);
        version = *m_facts.version;
        return true;
    }
    // Each of these returns its fact as set, so an unset fact shows as an empty text.
    QString GetUserNameText() const override { return m_facts.user; }
    QString GetComputerNameText() const override { return m_facts.computer; }
    QString GetWindowsFolder() const override { return m_facts.windows; }
    QString GetSystemFolder() const override { return m_facts.system; }
    QString GetCurrentFolder() const override { return m_facts.current; }
    QString GetTempFolder() const override { return m_facts.temp; }
    QString GetOSVersionText() const override { return m_facts.osText; }
    // The file name is ignored: every file gets the same times, chosen by kind, and any kind other
    // than Created or LastWritten gets the access time.
    QDateTime GetFileDateTime(const QString&, FileTimeKind kind) const override {
        return kind == FileTimeKind::Created       ? m_facts.created
               : kind == FileTimeKind::LastWritten ? m_facts.written
                                                   : m_facts.accessed;
    }
    tools::MemoryFigures memory() const override { return m_facts.memory; }

private:
    Facts m_facts;
};

class SystemInformationTest : public ::testing::Test {
protected:
    // Three rows, two of them with empty texts stored as missing values, so the count of 3
    // includes rows with nulls.
    SystemInformationTest()
        : m_db({{QStringLiteral("2230001"), QStringLiteral("Иванов И.И."), QStringLiteral("ул"),
                 QStringLiteral("Ленина"), QStringLiteral("1"), QStringLiteral("2")},
                {QStringLiteral("2230002"), QStringLiteral("Петров П.П."), QStringLiteral("ул"),
                 QStringLiteral("Мира"), QStringLiteral("3"), QString()},
                {QStringLiteral("2230003"), QStringLiteral("Сидоров С.С."), QString(), QString(), QString(),
                 QString()}}) {
        // The query below works through this database, which now points at the test file.
        m_database.setSettings({m_db.file()});
        // The trailing slash is needed because the expected text appends Nomerix.hlp directly to
        // the folder.
        m_folder = m_db.folder() + u'/';
    }

    // Shows the system information with these facts; the reported errors are collected.
    bool show(const Facts& facts, const QString& programFile) {
        // A fresh FactsOs for each call, held by the fixture so it outlives the commands that
        // refer to it.
        m_os = std::make_unique<FactsOs>(facts);
        // The program file lies outside the directory folder, as in an installed program.
        tools::UtilityCommands commands(m_qVspom, m_port, *m_os,
                                        {programFile, QFileInfo(programFile).absolutePath() + u'/', m_folder},
                                        [this](const QString& message) { m_errors.append(message); });
        // Returns false when the count fails and nothing is shown.
        return commands.Sysinfo();
    }

    TestDb m_db;
    store::Database m_database;
    // Members are initialised in declaration order, so m_database already exists when the query is
    // given it.
    store::Query m_qVspom{m_database};
    ScriptedOperator m_port;
    std::unique_ptr<FactsOs> m_os;
    QStringList m_errors;
    QString m_folder;
    // A separate temporary folder, so the program file lies outside the directory folder.
    QTemporaryDir m_dir;
};

// Every line byte for byte: a program file of 5 GiB (a sparse file) shows its true size, the
// database's times show as the journal writes them, the system text takes two lines.
TEST_F(SystemInformationTest, TheWholeTextFromTheFacts) {
    const QString program = m_dir.filePath(QStringLiteral("nomerix"));
    {
        QFile big(program);
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // 5 << 30 = 5368709120 bytes, the size the text must show whole.
        ASSERT_TRUE(big.resize(Q_INT64_C(5) << 30));
    }
    Facts facts;
    facts.version = tools::versionFromText(QStringLiteral("1.2.3.4"));
    facts.user = QStringLiteral("operator");
    facts.computer = QStringLiteral("abon-1");
    facts.windows = QStringLiteral("/usr");
    facts.system = QStringLiteral("/usr/lib");
    facts.current = QStringLiteral("/home/operator");
    facts.temp = QStringLiteral("/tmp/");
    // The OS text carries its own CR LF, so it becomes two lines of the result.
    facts.osText = QStringLiteral("Linux Version 6.1\r\n (Build 0: Debian GNU/Linux 12 (bookworm))");
    facts.created = QDateTime(QDate(2026, 12, 1), QTime(0, 0));
    // Created shows the date alone, while written and accessed show date and seconds. The 250 ms
    // of the written time do not appear in 14:03:07.
    facts.written = QDateTime(QDate(2026, 12, 5), QTime(14, 3, 7, 250));
    facts.accessed = QDateTime(QDate(2026, 12, 13), QTime(9, 0, 1));
    ASSERT_TRUE(show(facts, program));

    const QString expected = QStringLiteral("Исполнимый файл (Nomerix.exe): \r\n"
                                            "Version: 1.2\r\n"
                                            "Release: 3\r\n"
                                            "Build: 4\r\n"
                                            "Размер exe файла: 5368709120 байт\r\n"
                                            "-------------------\r\n"
                                            "Файл базы данных (Nomerix.mdb): \r\n"
                                            "Всего записей в таблице абонентов: 3 шт.\r\n"
                                            "Размер файла: ") +
                             QString::number(QFileInfo(m_db.file()).size()) +
                             QStringLiteral(" байт\r\n"
                                            "Создан: 01.12.2026\r\n"
                                            "Изменен: 05.12.2026 14:03:07\r\n"
                                            "Открыт: 13.12.2026 09:00:01\r\n"
                                            "-------------------\r\n"
                                            "Файл справки: ") +
                             m_folder +
                             QStringLiteral("Nomerix.hlp\r\n"
                                            "-------------------\r\n"
                                            "Версия операционной системы: Linux Version 6.1\r\n"
                                            " (Build 0: Debian GNU/Linux 12 (bookworm))\r\n"
                                            "-------------------\r\n"
                                            "Текущая директория программы: ") +
                             m_folder +
                             QStringLiteral("\r\n"
                                            "Полный путь: ") +
                             program +
                             QStringLiteral("\r\n"
                                            "-------------------\r\n"
                                            "Размещение временных файлов: /tmp/\r\n"
                                            "Директория Windows: /usr\r\n"
                                            "Системная директория: /usr/lib\r\n"
                                            "-------------------\r\n"
                                            "Имя пользователя: operator\r\n"
                                            "Имя компьютера: abon-1");
    ASSERT_EQ(m_port.boxes().size(), 1);
    EXPECT_EQ(m_port.boxes()[0].text, expected);
    EXPECT_EQ(m_port.boxes()[0].caption, QStringLiteral("Системная информация"));
    EXPECT_EQ(m_port.boxes()[0].icon, store::OperatorPort::Icon::Information);
    // The query is closed again once the count is done.
    EXPECT_FALSE(m_qVspom.isOpen());
    EXPECT_TRUE(m_errors.isEmpty());
}

// Facts the system cannot give keep their lines with the substitutes.
TEST_F(SystemInformationTest, MissingFactsKeepTheirLines) {
    struct Case {
        const char* what;
        std::function<void(Facts&)> facts;
        QString programName; // under the temporary folder; not made
        QStringList lines;   // lines that must be in the text
    };
    // A user name of 21 characters shows as empty, while one of 20 shows in full.
    const std::vector<Case> cases{
        {"a program file that is not there and has no version",
         [](Facts&) {},
         QStringLiteral("missing"),
         {QStringLiteral("Version: 0.0"), QStringLiteral("Release: 0"), QStringLiteral("Build: 0"),
          QStringLiteral("Размер exe файла: -1 байт")}},
        {"a user name of 21 characters",
         [](Facts& f) { f.user = QStringLiteral("operator-of-the-city1"); },
         QStringLiteral("nomerix"),
         {QStringLiteral("Имя пользователя: ")}},
        {"a user name of 20 characters",
         [](Facts& f) { f.user = QStringLiteral("operator-of-the-city"); },
         QStringLiteral("nomerix"),
         {QStringLiteral("Имя пользователя: operator-of-the-city")}},
        {"no folders, no computer name",
         [](Facts&) {},
         QStringLiteral("nomerix"),
         {QStringLiteral("Директория Windows: "), QStringLiteral("Системная директория: "),
          QStringLiteral("Размещение временных файлов: "), QStringLiteral("Имя компьютера: ")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_port.clear();
        Facts facts;
        c.facts(facts);
        // The program file is never made, so its size is -1. With no version set, the system's
        // reading fails and every version part shows 0.
        ASSERT_TRUE(show(facts, m_dir.filePath(c.programName)));
        ASSERT_EQ(m_port.boxes().size(), 1);
        const QStringList lines = m_port.boxes()[0].text.split(QStringLiteral("\r\n"));
        // The full text has 27 lines when split on CR LF, one of them from the OS text's own
        // break; with an empty OS text that line is gone.
        EXPECT_EQ(lines.size(), 26) << "the system text is empty here, so one line fewer";
        for (const QString& line : c.lines)
            EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n"
                                              << lines.join(u'\n').toStdString();
        // The help file's path is shown though no such file exists.
        EXPECT_TRUE(
            lines.contains(QStringLiteral("Файл справки: ") + m_folder + QStringLiteral("Nomerix.hlp")));
    }
}

TEST_F(SystemInformationTest, ACountThatFailsShowsTheEngineErrorAndNoText) {
    // Dropping AB_DATA makes the count fail. The engine's message goes to the error callback, and
    // no box is shown.
    m_db.exec(QStringLiteral("DROP TABLE AB_DATA"));
    EXPECT_FALSE(show({}, m_dir.filePath(QStringLiteral("nomerix"))));
    EXPECT_TRUE(m_port.boxes().isEmpty());
    ASSERT_EQ(m_errors.size(), 1);
    EXPECT_TRUE(m_errors[0].contains(QStringLiteral("В файле нет таблиц справочника.")))
        << m_errors[0].toStdString();
    // The query is closed even after the count fails.
    EXPECT_FALSE(m_qVspom.isOpen());
}

// Memory above 4 GiB shows whole; a program without version information shows 0.0.0.0.
TEST_F(SystemInformationTest, AboutTexts) {
    Facts facts;
    // Total is 6 << 30 = 6442450944 and available is (5 << 30) + 1 = 5368709121. Both are beyond
    // 32 bits and must show whole.
    facts.memory = {Q_INT64_C(6) << 30, (Q_INT64_C(5) << 30) + 1};
    const FactsOs os(facts);
    // The program file does not exist and no version is set, so the version reads 0.0.0.0.
    const tools::AboutTexts texts = tools::aboutTexts(os, m_dir.filePath(QStringLiteral("nomerix")));
    EXPECT_EQ(texts.totalMemory, QStringLiteral("Всего памяти: 6442450944 байт"));
    EXPECT_EQ(texts.availableMemory, QStringLiteral("Доступно памяти: 5368709121 байт"));
    EXPECT_EQ(texts.version, QStringLiteral("Версия: 0.0.0.0"));

    // The program's own version text, once parsed, must show as the four version constants. The
    // path is empty, since FactsOs answers from the set version without reading a file.
    facts.version = tools::versionFromText(QString::fromLatin1(tools::kProgramVersion));
    EXPECT_EQ(tools::aboutTexts(FactsOs(facts), {}).version, QStringLiteral("Версия: %1.%2.%3.%4")
                                                                 .arg(tools::kVersionMajor)
                                                                 .arg(tools::kVersionMinor)
                                                                 .arg(tools::kVersionRelease)
                                                                 .arg(tools::kVersionBuild));
}

} // namespace
