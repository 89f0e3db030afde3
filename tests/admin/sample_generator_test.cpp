/*
 * Checks the sample generator and the directory file helpers. The generator must yield exactly the
 * requested number of records, and the same seed must reproduce a file while another seed changes
 * it. The SampleDirectory fixture builds one 20,000-row sample for its tests, which check formats,
 * proportions and the links between columns. Rows come back from readRows as six QVariants each,
 * in the order number, name, street kind, street, house, apartment, with a null QVariant for a
 * missing value. The last tests check createDirectoryFile and readDirectoryInfo: the counts and
 * version of a new file, which version record wins, and that neither create nor sample replaces an
 * existing file.
 */
#include "admin_test_util.h"

#include "admin/directory_file.h"
#include "admin/sample_generator.h"
#include "store/database.h"
#include "store/schema.h"
#include "store/text_fold.h"

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

// A null cell gives an empty string here, so checks about missing values use isNull instead.
QString text(const QVariant& v) {
    return v.toString();
}

bool endsWithAny(const QString& s, std::initializer_list<const char16_t*> endings) {
    return std::any_of(endings.begin(), endings.end(),
                       [&](const char16_t* e) { return s.endsWith(QString::fromUtf16(e)); });
}

// Accepts a capitalised surname followed by either one or two capitalised words, or one or two
// initials with dots. Any other non-null name, such as one with quotes or more words, counts as an
// organisation in the tests below.
bool isPerson(const QString& fio) {
    // "Иванов Иван Иванович", "Иванова А.П.", "Иванов Иван", "Иванов И."
    static const QRegularExpression person(
        QStringLiteral("^[А-ЯЁ][а-яё]+ ([А-ЯЁ][а-яё]+( [А-ЯЁ][а-яё]+)?|[А-ЯЁ]\\.([А-ЯЁ]\\.)?)$"));
    return person.match(fio).hasMatch();
}

TEST(SampleGenerator, GivesExactlyTheRowsAskedFor) {
    // Second records of shared numbers are held back for a while; none may be lost or added.
    for (const std::int64_t rows : {0, 1, 2, 3, 999, 20'000}) {
        admin::SampleGenerator generator(rows, 9);
        std::int64_t n = 0;
        // The loop stops at n == rows + 1 at the latest, so a generator that never reaches atEnd
        // fails the count instead of hanging. For rows = 0, one extra record gives n = 1 and the
        // check fails.
        for (; !generator.atEnd() && n <= rows; ++n)
            EXPECT_FALSE(generator.next().tel.isEmpty());
        EXPECT_EQ(n, rows);
    }
}

TEST(SampleGenerator, SameSeedGivesTheSameFileAndAnotherSeedAnother) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a.mdb"));
    const QString b = dir.filePath(QStringLiteral("b.mdb"));
    const QString other = dir.filePath(QStringLiteral("c.mdb"));
    // Two files from seed 42 must be equal row by row, and the file from seed 43 must differ from
    // them.
    admin::createSampleFile(a, 3000, 42);
    admin::createSampleFile(b, 3000, 42);
    admin::createSampleFile(other, 3000, 43);
    const std::vector<StoredRow> rowsA = readRows(a);
    const std::vector<StoredRow> rowsB = readRows(b);
    const std::vector<StoredRow> rowsC = readRows(other);
    ASSERT_EQ(rowsA.size(), 3000u);
    // Equal values of equal types: a NULL in one file is a NULL in the other, not an empty text.
    ASSERT_EQ(rowsA, rowsB);

    ASSERT_EQ(rowsC.size(), 3000u);
    // Another seed draws other numbers and other people and places.
    std::array<int, 6> samePosition{};
    QSet<QString> telsA;
    int sharedTels = 0;
    for (size_t i = 0; i < rowsA.size(); ++i) {
        for (size_t c = 0; c < 6; ++c)
            samePosition[c] += rowsA[i][c] == rowsC[i][c];
        telsA.insert(text(rowsA[i][0]));
    }
    for (const StoredRow& r : rowsC)
        sharedTels += telsA.contains(text(r[0]));
    // Fewer than 30 of the other file's 3000 numbers, one percent, may also appear in the first
    // file.
    EXPECT_LT(sharedTels, 30);
    for (const size_t c : {0, 1, 3})
        EXPECT_LT(samePosition[c], 300) << c;
}

// One sample of 20,000 rows, checked as the directory it pretends to be.
class SampleDirectory : public ::testing::Test {
protected:
    // Built once for the whole suite, 20,000 rows with seed 11, because the fixture's tests only
    // read s_rows and s_file.
    static void SetUpTestSuite() {
        s_dir = std::make_unique<QTemporaryDir>();
        s_file = s_dir->filePath(QStringLiteral("nomerix.mdb"));
        admin::createSampleFile(s_file, 20'000, 11);
        s_rows = readRows(s_file);
    }
    static void TearDownTestSuite() {
        s_rows.clear();
        // Resetting s_dir removes the temporary directory together with the sample file.
        s_dir.reset();
    }

    static inline std::unique_ptr<QTemporaryDir> s_dir;
    static inline QString s_file;
    static inline std::vector<StoredRow> s_rows;
};

TEST_F(SampleDirectory, ValuesHaveTheDirectoryFormats) {
    ASSERT_EQ(s_rows.size(), 20'000u);
    // Numbers have six or seven digits and start with 2 to 9. Houses run from 1 to 999 with an
    // optional letter а, б or в, or a building к1 to к9, as in 120к1. Apartments are positive
    // numbers without a leading zero.
    const QRegularExpression tel(QStringLiteral("^[2-9][0-9]{5,6}$"));
    const QRegularExpression dom(QStringLiteral("^[1-9][0-9]{0,2}([абв]|к[1-9])?$"));
    const QRegularExpression kv(QStringLiteral("^[1-9][0-9]*$"));
    const QSet<QString> kinds{QStringLiteral("ул."),  QStringLiteral("пер."), QStringLiteral("пр."),
                              QStringLiteral("бул."), QStringLiteral("пл."),  QStringLiteral("шос.")};
    const QList<store::ColumnDef>& columns = store::abDataTable().columns;
    QSet<QString> kindsSeen;
    int sixDigit = 0;
    for (const StoredRow& r : s_rows) {
        for (size_t c = 0; c < r.size(); ++c) {
            // A missing value is NULL, never an empty text; nothing is longer than its column.
            EXPECT_TRUE(r[c].isNull() || !text(r[c]).isEmpty()) << c;
            // The widths come from the AB_DATA schema by position, so the column order of the
            // stored rows must match the schema's columns.
            EXPECT_LE(text(r[c]).size(), columns[qsizetype(c)].width) << text(r[c]).toStdString();
        }
        EXPECT_TRUE(tel.match(text(r[0])).hasMatch()) << text(r[0]).toStdString();
        sixDigit += text(r[0]).size() == 6;
        EXPECT_EQ(r[2].isNull(), r[3].isNull()); // a street has its kind
        if (!r[2].isNull()) {
            EXPECT_TRUE(kinds.contains(text(r[2]))) << text(r[2]).toStdString();
            kindsSeen.insert(text(r[2]));
        }
        if (!r[4].isNull()) {
            EXPECT_TRUE(dom.match(text(r[4])).hasMatch()) << text(r[4]).toStdString();
        }
        if (!r[5].isNull()) {
            EXPECT_TRUE(kv.match(text(r[5])).hasMatch()) << text(r[5]).toStdString();
            EXPECT_FALSE(r[4].isNull()); // an apartment is in a known house
        }
    }
    // All six street kinds must appear. Six-digit numbers must be more than 500 and fewer than
    // 19,000 of the rows, so both lengths occur.
    EXPECT_EQ(kindsSeen, kinds);
    EXPECT_GT(sixDigit, 500);
    EXPECT_LT(sixDigit, 19'000);
}

TEST_F(SampleDirectory, PeopleHaveTheEndingsOfTheirGender) {
    // Full names tell the gender by the patronymic; a woman's surname is a man's surname of the
    // directory with the feminine ending ("Иванова", "Ковальская"), or the same ("Шевченко").
    QSet<QString> menSurnames;
    std::vector<QString> womenSurnames;
    for (const StoredRow& r : s_rows) {
        const QStringList parts = text(r[1]).split(u' ');
        // Only three-word full names are checked, since only they carry a patronymic; names with
        // initials and organisations are skipped.
        if (parts.size() != 3 || !isPerson(text(r[1])))
            continue;
        // A patronymic ending in ич marks a man; any other patronymic must end in на, or the
        // ASSERT stops the test.
        if (parts[2].endsWith(u"ич")) {
            menSurnames.insert(parts[0]);
            for (const char16_t* female : {u"ова", u"ева", u"ёва", u"ина", u"ая"})
                EXPECT_FALSE(parts[0].endsWith(QString::fromUtf16(female))) << text(r[1]).toStdString();
        } else {
            ASSERT_TRUE(parts[2].endsWith(u"на")) << text(r[1]).toStdString();
            womenSurnames.push_back(parts[0]);
        }
    }
    ASSERT_GT(menSurnames.size(), 100);
    ASSERT_GT(womenSurnames.size(), 3000u);
    for (const QString& f : womenSurnames) {
        // For a surname ending in ая, a man's surname must end in ий, ый or ой, as with ...ская
        // from ...ский. For one ending in а, the rest must end in ов, ев, ёв, ин or ын and be a
        // man's surname. Otherwise the surname must equal a man's.
        const bool matches = f.endsWith(u"ая") ? menSurnames.contains(f.chopped(2) + u"ий") ||
                                                     menSurnames.contains(f.chopped(2) + u"ый") ||
                                                     menSurnames.contains(f.chopped(2) + u"ой")
                             : f.endsWith(u'а')
                                 ? endsWithAny(f.chopped(1), {u"ов", u"ев", u"ёв", u"ин", u"ын"}) &&
                                       menSurnames.contains(f.chopped(1))
                                 : menSurnames.contains(f);
        EXPECT_TRUE(matches) << f.toStdString();
        // A woman's surname never keeps a masculine ending.
        EXPECT_FALSE(endsWithAny(f, {u"ов", u"ев", u"ёв", u"ин", u"ын", u"ий", u"ый", u"ой"}))
            << f.toStdString();
        // A woman's surname ending in а must not also appear unchanged as a man's.
        EXPECT_FALSE(menSurnames.contains(f) && f.endsWith(u'а')) << f.toStdString();
    }
}

TEST_F(SampleDirectory, AboutOneRowInFiveIsAnOrganisationWithoutApartment) {
    int organisations = 0;
    int quoted = 0;
    int initials = 0;
    // One row in five of 20,000 is 4,000, hence the bounds of 3,400 and 4,600. More than a third
    // of organisations have a name with exactly two double quotes, and more than 3,000 people are
    // written with initials, ending in a dot.
    for (const StoredRow& r : s_rows) {
        if (r[1].isNull())
            continue;
        const QString fio = text(r[1]);
        if (isPerson(fio)) {
            initials += fio.endsWith(u'.');
            continue;
        }
        ++organisations;
        quoted += fio.count(u'"') == 2;
        // An organisation never has an apartment.
        EXPECT_TRUE(r[5].isNull()) << fio.toStdString();
    }
    EXPECT_GT(organisations, 3400);
    EXPECT_LT(organisations, 4600);
    EXPECT_GT(quoted, organisations / 3);
    EXPECT_GT(initials, 3000);
}

TEST_F(SampleDirectory, AboutHalfAPercentOfNumbersAreSharedByTwoRecordsAtOneAddress) {
    QHash<QString, std::vector<const StoredRow*>> byTel;
    // Groups the rows by number. No number may appear more than twice. Both records of a shared
    // number must have the same street kind, street, house and apartment, but different names.
    for (const StoredRow& r : s_rows)
        byTel[text(r[0])].push_back(&r);
    int shared = 0;
    for (const auto& rows : std::as_const(byTel)) {
        ASSERT_LE(rows.size(), 2u) << text((*rows[0])[0]).toStdString();
        if (rows.size() == 2) {
            ++shared;
            for (size_t c = 2; c < 6; ++c)
                EXPECT_EQ((*rows[0])[c], (*rows[1])[c]);
            EXPECT_NE((*rows[0])[1], (*rows[1])[1]);
        }
    }
    // The share is taken over distinct numbers and must lie between 0.3% and 0.8%.
    const double share = double(shared) / double(byTel.size());
    EXPECT_GT(share, 0.003);
    EXPECT_LT(share, 0.008);
}

TEST_F(SampleDirectory, HasAboutFifteenHundredStreets) {
    // The distinct kind-and-street pairs in the sample must number 1,400 to 1,500, out of a list
    // of exactly 1,500 streets.
    QSet<QString> streets;
    for (const StoredRow& r : s_rows)
        if (!r[3].isNull())
            streets.insert(text(r[2]) + u' ' + text(r[3]));
    EXPECT_GE(streets.size(), 1400);
    EXPECT_LE(streets.size(), 1500);
    EXPECT_EQ(admin::velgradStreets().size(), 1500u);
}

TEST_F(SampleDirectory, SomeValuesAreMissingAndSomeHaveYo) {
    std::array<int, 6> missing{};
    int fioYo = 0;
    int streetYo = 0;
    for (const StoredRow& r : s_rows) {
        for (size_t c = 0; c < 6; ++c)
            missing[c] += r[c].isNull();
        fioYo += text(r[1]).contains(u'ё');
        streetYo += text(r[3]).contains(u'ё');
    }
    // Every row has a number. Each other column must be missing in at least one row and in fewer
    // than half of the rows.
    EXPECT_EQ(missing[0], 0);
    for (size_t c = 1; c < 6; ++c) {
        EXPECT_GT(missing[c], 0) << c;
        EXPECT_LT(missing[c], 10'000) << c;
    }
    EXPECT_GT(fioYo, 0);
    EXPECT_GT(streetYo, 0);
}

TEST_F(SampleDirectory, NaturalOrderIsNotAlphabetical) {
    for (const int column : {0, 1, 3}) {
        int descending = 0;
        // A null cell compares as empty text. More than 6,000 of the 19,999 neighbouring pairs
        // must be descending under the Russian comparison for the number, the name and the street.
        for (size_t i = 1; i < s_rows.size(); ++i)
            descending += store::text::compareRussian(text(s_rows[i - 1][size_t(column)]),
                                                      text(s_rows[i][size_t(column)])) > 0;
        EXPECT_GT(descending, 6000) << column;
    }
}

TEST_F(SampleDirectory, HasTheIndexesAndTheVersionOfANewFile) {
    QTemporaryDir dir;
    const QString empty = dir.filePath(QStringLiteral("empty.mdb"));
    admin::createDirectoryFile(empty);
    // Joins the names of the indexes in name order. sql IS NOT NULL leaves out the indexes SQLite
    // creates on its own, so only declared indexes are compared.
    const QString indexes =
        QStringLiteral("SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master"
                       " WHERE type = 'index' AND sql IS NOT NULL ORDER BY name)");
    EXPECT_FALSE(queryValue(empty, indexes).toString().isEmpty());
    EXPECT_EQ(queryValue(s_file, indexes), queryValue(empty, indexes));
    EXPECT_EQ(queryValue(s_file, QStringLiteral("PRAGMA integrity_check")).toString(), u"ok");

    const admin::DirectoryInfo info = admin::readDirectoryInfo(s_file);
    EXPECT_EQ(info.abData, 20'000);
    EXPECT_EQ(info.abTizm, 0);
    EXPECT_EQ(info.dbver, 1);
    EXPECT_EQ(info.version, admin::todaysVersion());
    EXPECT_EQ(queryValue(s_file, QStringLiteral("SELECT IND_VER FROM DBVER")).toLongLong(), 1);
}

TEST(DirectoryFile, CreateMakesAnEmptyFileOfTheDayVersion) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("new.mdb"));
    admin::createDirectoryFile(file);
    const admin::DirectoryInfo info = admin::readDirectoryInfo(file);
    EXPECT_EQ(info.abData, 0);
    EXPECT_EQ(info.abTizm, 0);
    EXPECT_EQ(info.dbver, 1);
    // The version is a date in the form dd.mm.yyyy.
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$")).match(info.version).hasMatch())
        << info.version.toStdString();
}

TEST(DirectoryFile, VersionIsTheOneWithTheGreatestIndex) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("v.mdb"));
    admin::createDirectoryFile(file);
    sqlite3* db = store::openDirectoryFile(file, false, false);
    // Two version records are added after the first, one of index 1. dbver reads 3 afterwards. The
    // version comes from the record with the greatest index, 7, not from the one added last or the
    // one with the latest date.
    store::addVersion(db, 7, QStringLiteral("01.02.2027"));
    store::addVersion(db, 3, QStringLiteral("01.01.2030"));
    sqlite3_close_v2(db);
    const admin::DirectoryInfo info = admin::readDirectoryInfo(file);
    EXPECT_EQ(info.dbver, 3);
    EXPECT_EQ(info.version, u"01.02.2027");
}

TEST(DirectoryFile, NewFilesNeverReplaceAnExistingOne) {
    // Both ways of making a file must throw AdminError on a path that already holds a file, and
    // must leave that file's bytes untouched.
    const std::vector<std::pair<const char*, std::function<void(const QString&)>>> makers{
        {"create",
         [](const QString& f) {
             admin::createDirectoryFile(f);
         }},
        {"sample",
         [](const QString& f) {
             admin::createSampleFile(f, 10, 1);
         }},
    };
    for (const auto& [name, make] : makers) {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("nomerix.mdb"));
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("an operator's file");
        }
        EXPECT_THROW(make(file), admin::AdminError) << name;
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), QByteArray("an operator's file")) << name;
    }
}

} // namespace
