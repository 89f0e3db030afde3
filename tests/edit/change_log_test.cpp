// The date-time text, the record text, the log writer's bytes and the journal's rows.
#include "edit_fixture.h"

#include "edit/journal.h"
#include "store/engine_error.h"

#include <gtest/gtest.h>

using namespace edittest;
using namespace Qt::Literals::StringLiterals;

TEST(DateTimeText, FixedPatternTimeLeftOutAtMidnight) {
    const struct {
        QDateTime at;
        const char16_t* text;
    } cases[] = {
        {QDateTime(QDate(2026, 12, 13), QTime(10, 5, 7)), u"13.12.2026 10:05:07"},
        {QDateTime(QDate(2026, 1, 2), QTime(0, 0, 0)), u"02.01.2026"},
        {QDateTime(QDate(2026, 1, 2), QTime(0, 0, 1)), u"02.01.2026 00:00:01"},
        {QDateTime(QDate(2026, 1, 2), QTime(23, 59, 59, 999)), u"02.01.2026 23:59:59"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(edit::dateTimeText(c.at), QString::fromUtf16(c.text));
}

TEST(RecordText, SixValuesFiveSpaces) {
    // Even with no values, recordText joins six of them with single spaces, so an empty record
    // gives five spaces. A null last value still leaves its separating space at the end.
    EXPECT_EQ(edit::recordText({}), QStringLiteral("     "));
    EXPECT_EQ(edit::recordText({u"223"_qs, u"Иванов"_qs, u"ул."_qs, u"Садовая"_qs, u"5"_qs, QString()}),
              u"223 Иванов ул. Садовая 5 "_qs);
}

TEST(ChangeLog, AppendsLinesInWindows1251WithCrLf) {
    TestDb db;
    edit::FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 5, 7)));
    // The second argument false leaves logging on. The next test passes true to switch it off.
    const edit::ChangeLog log(db.folder(), false, clock);
    // head(name) produces "- name: " followed by the clock's moment, as the expected bytes show.
    log.write(log.head(QStringLiteral("Delete")));
    log.write(QStringLiteral(" Удалено: ") + edit::recordText({}));
    // FixedClock keeps returning one moment until set() moves it. Moving it to midnight makes the
    // second head show the date alone.
    clock.set(QDateTime(QDate(2026, 12, 14), QTime(0, 0)));
    log.write(log.head(QStringLiteral("Compact Database")));
    // The Cyrillic letters are expected as single code-page bytes, not UTF-8, and every line ends
    // in CR LF. The five spaces of the empty record follow the colon and its own space, six in
    // all.
    QByteArray expected = "- Delete: 13.12.2026 10:05:07\r\n \xD3\xE4\xE0\xEB\xE5\xED\xEE:      \r\n"
                          "- Compact Database: 14.12.2026\r\n";
    EXPECT_EQ(bytesOf(log.fileName()), expected);
}

TEST(ChangeLog, LoggingOffSilencesAllButTheEditorsLines) {
    TestDb db;
    edit::FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 5, 7)));
    const edit::ChangeLog log(db.folder(), true, clock);
    log.write(QStringLiteral("x"));
    // With logging off, write() does not even create the file.
    EXPECT_FALSE(QFile::exists(log.fileName()));
    // writeAlways() ignores the logging switch, so the file now holds this line alone.
    log.writeAlways(QStringLiteral("y"));
    EXPECT_EQ(bytesOf(log.fileName()), QByteArray("y\r\n"));
}

TEST(ChangeLog, ALogThatCannotBeWrittenIsAnError) {
    TestDb db;
    edit::FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 5, 7)));
    const edit::ChangeLog log(db.folder(), false, clock);
    // A directory created under the log's own file name makes the log impossible to open. The
    // write must then throw EngineError instead of dropping the line.
    ASSERT_TRUE(QDir(db.folder()).mkdir(QStringLiteral("logfile.txt")));
    EXPECT_THROW(log.write(QStringLiteral("x")), store::EngineError);
}

// Tab, CR, LF and other control characters become one space each, so CR LF turns into two spaces
// and "5\x01" into "5 ", with no trimming. Each value is then cut to its column: the name to 50
// characters, the street to 30, the house to 5 ("1234567" becomes "12345"), and the street prefix
// to 5.
TEST(StoredRecord, ControlCharactersBecomeSpacesAndValuesAreCutToTheColumns) {
    const store::Record typed{u"12\t34"_qs,
                              u"Иванов\r\nИван"_qs + QString(100, u'я'),
                              u"улица"_qs + u"дом"_qs,
                              QString(40, u'с'),
                              u"1234567"_qs,
                              u"5\x01"_qs};
    const store::Record stored = edit::storedRecord(typed);
    EXPECT_EQ(stored.tel, u"12 34"_qs);
    EXPECT_EQ(stored.fio, QString(u"Иванов  Иван"_qs + QString(100, u'я')).left(50));
    EXPECT_EQ(stored.idUl, u"улица"_qs);
    EXPECT_EQ(stored.ul, QString(30, u'с'));
    EXPECT_EQ(stored.dom, u"12345"_qs);
    EXPECT_EQ(stored.kv, u"5 "_qs);
}

TEST(Journal, RowsCarryTheMomentTheKindAndValuesCutToTheChangeTable) {
    TestDb db;
    // The clock holds 10:05:07.600, yet every row reads 10:05:07, so the change table drops
    // milliseconds too.
    edit::FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 5, 7, 600)));
    // The journal lives in an inner block so that it is gone before the handle it was given is
    // closed.
    sqlite3* handle = store::openDirectoryFile(db.file(), false, false);
    {
        edit::Journal journal(handle, clock);
        journal.append(edit::ChangeKind::OldRecord,
                       {u"223"_qs, u"Иванов"_qs, u"улица"_qs, u"Садовая"_qs, {}, {}});
        journal.append(edit::ChangeKind::Edit, {});
        journal.append(edit::ChangeKind::Insert, {});
        journal.append(edit::ChangeKind::Delete, {});
        journal.append(edit::ChangeKind::DeleteSelected, {});
    }
    sqlite3_close_v2(handle);
    // Empty values are empty texts (a missing one would read "∅").
    EXPECT_EQ(
        journal(db),
        (QStringList{u"2026-12-13 10:05:07|OLDREC|223|Иванов|ули|Садовая||"_qs,
                     u"2026-12-13 10:05:07|EDIT||||||"_qs, u"2026-12-13 10:05:07|INSERT||||||"_qs,
                     u"2026-12-13 10:05:07|DELETE||||||"_qs, u"2026-12-13 10:05:07|DELETE_SL||||||"_qs}));
}

// A line with characters Windows-1251 lacks turns the log into UTF-8 under a byte-order mark, the
// earlier lines kept: nothing is written as the code page's substitute (byte 26).
TEST(ChangeLog, ALineOutsideTheCodePageTurnsTheLogIntoUtf8) {
    TestDb db;
    edit::FixedClock clock(QDateTime(QDate(2026, 12, 13), QTime(10, 5, 7)));
    const edit::ChangeLog log(db.folder(), false, clock);
    log.write(u" Удалено: Иванов"_qs);
    // This line holds letters outside the code page, one of them outside the basic plane. Its
    // arrival re-encodes the lines written before it as well, as the expected bytes show.
    log.write(u" Изменено: Gößl Ø ә 😀"_qs);
    log.write(u" Удалено: Петров"_qs);
    const QByteArray bytes = bytesOf(log.fileName());
    EXPECT_FALSE(bytes.contains('\x1A'));
    EXPECT_EQ(bytes, "\xEF\xBB\xBF"_ba +
                         u" Удалено: Иванов\r\n Изменено: Gößl Ø ә 😀\r\n Удалено: Петров\r\n"_qs.toUtf8());
}
