/*
 * Tests the phone-list file helpers. phoneListLines splits raw bytes into lines and chooses a text
 * encoding: UTF-8 when the bytes start with a byte-order mark, Windows-1251 otherwise.
 * readPhoneListFile adds opening the file and reporting an error message. phoneListText and
 * quotedEntry turn lines back into a quoted, comma-joined list, and phoneListFileDialog describes
 * the open dialog. The line cases run as one parameterised suite, so each input is reported under
 * its own name.
 */
#include "search/phone_list_file.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// One input and its expected lines. The name becomes the gtest case suffix, so it must be a valid
// identifier and unique among the cases.
struct LinesCase {
    const char* name;
    QByteArray bytes;
    QStringList lines;
};

// Builds real UTF-8 bytes from a UTF-16 literal, so the mark cases can append encoded text after
// the three mark bytes.
QByteArray utf8(const char16_t* text) {
    return QString::fromUtf16(text).toUtf8();
}

// A final line break adds no entry, but a blank line before it does. The NUL cases pass explicit
// lengths because the char-pointer constructor stops at the first NUL: "111\r\n22" is 7 bytes, the
// NUL makes 8, and "2\r\n333" brings the total to 14.
std::vector<LinesCase> linesCases() {
    return {
        {"EmptyFile", QByteArray(), {}},
        {"LineFeeds", "111\n222\n333", {u"111"_qs, u"222"_qs, u"333"_qs}},
        {"CrLf", "111\r\n222\r\n333", {u"111"_qs, u"222"_qs, u"333"_qs}},
        {"LoneCr", "111\r222\r333", {u"111"_qs, u"222"_qs, u"333"_qs}},
        // LF then CR are two line breaks, not one.
        {"LfCrIsTwoBreaks", "111\n\r222", {u"111"_qs, QString(), u"222"_qs}},
        {"FinalBreakAddsNoEntry", "111\r\n222\r\n", {u"111"_qs, u"222"_qs}},
        {"FinalLoneCrAddsNoEntry", "111\r", {u"111"_qs}},
        {"EmptyThirdLine", "111\r\n222\r\n\r\n", {u"111"_qs, u"222"_qs, QString()}},
        {"EmptyLinesBetween", "111\n\n\n222", {u"111"_qs, QString(), QString(), u"222"_qs}},
        {"OnlyALineBreak", "\r\n", {QString()}},
        {"NulEndsTheText",
         QByteArray("111\r\n22\0"
                    "2\r\n333",
                    14),
         {u"111"_qs, u"22"_qs}},
        {"NulFirst",
         QByteArray("\0"
                    "111",
                    4),
         {}},
        {"SpacesAndTabsKept", " 111 \r\n\t222\r\n  ", {u" 111 "_qs, u"\t222"_qs, u"  "_qs}},
        {"QuotesAndLettersUnchecked", "'11\"1\r\nабв", {u"'11\"1"_qs, u"Р°Р±РІ"_qs}},
        {"Windows1251", "\xcd\xee\xec\xe5\xf0 \xb8\xa8\r\n\xc0\xff", {u"Номер ёЁ"_qs, u"Ая"_qs}},
        {"Utf8WithBom", "\xEF\xBB\xBF" + utf8(u"Номер ёЁ\r\n777\r\n"), {u"Номер ёЁ"_qs, u"777"_qs}},
        {"OnlyABom", "\xEF\xBB\xBF", {}},
        // Without the mark the bytes are Windows-1251, whatever they were meant to be.
        {"Utf8WithoutBomReadAs1251", utf8(u"Ая"), {u"РђСЏ"_qs}},
    };
}

// gtest calls PrintTo to show a parameter in failure output. Printing only the name keeps raw byte
// arrays out of the log.
void PrintTo(const LinesCase& c, std::ostream* os) {
    *os << c.name;
}

class PhoneListLines : public testing::TestWithParam<LinesCase> {};

// The whole list is compared, so an extra or missing empty entry fails just like a wrong
// character.
TEST_P(PhoneListLines, SplitsAndDecodes) {
    const LinesCase& c = GetParam();
    EXPECT_EQ(search::phoneListLines(c.bytes), c.lines);
}

// The returned name becomes the test suffix, e.g. Files/PhoneListLines.SplitsAndDecodes/CrLf.
INSTANTIATE_TEST_SUITE_P(Files, PhoneListLines, testing::ValuesIn(linesCases()),
                         [](const testing::TestParamInfo<LinesCase>& param) {
                             return std::string(param.param.name);
                         });

// The file gets a Cyrillic name so the path must reach the file system intact. The second line
// keeps its leading space, and error stays empty on success.
TEST(PhoneListFile, ReadsARealFileAndReportsOneThatCannotBeOpened) {
    QTemporaryDir dir;
    const QString path = dir.filePath(u"список.txt"_qs);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("2231111\r\n \xcd\r\n");
    f.close();
    QString error;
    const std::optional<QStringList> lines = search::readPhoneListFile(path, &error);
    ASSERT_TRUE(lines.has_value()) << error.toStdString();
    EXPECT_EQ(*lines, (QStringList{u"2231111"_qs, u" Н"_qs}));
    EXPECT_TRUE(error.isEmpty());

    // For a file that does not exist, the result is empty and the message starts with the quoted
    // native-separator path followed by CR LF.
    const QString missing = dir.filePath(u"нет.txt"_qs);
    EXPECT_FALSE(search::readPhoneListFile(missing, &error).has_value());
    EXPECT_TRUE(error.startsWith(u"Не удается открыть файл \""_qs + QDir::toNativeSeparators(missing) +
                                 u"\".\r\n"_qs))
        << error.toStdString();
}

// Each line is wrapped in single quotes with a comma after it, and the last comma is removed. An
// empty list gives empty text, while one empty line gives two quotes.
TEST(PhoneListFile, ListTextQuotesEveryLineAndDropsTheLastComma) {
    struct Case {
        QStringList lines;
        QString text;
    };
    const Case cases[] = {
        {{}, QString()},
        {{QString()}, u"''"_qs},
        {{u"111"_qs}, u"'111'"_qs},
        {{u"111"_qs, u"222"_qs, QString()}, u"'111','222',''"_qs},
        {{u" 111"_qs, u"22 2"_qs}, u"' 111','22 2'"_qs},
    };
    for (const Case& c : cases)
        EXPECT_EQ(search::phoneListText(c.lines), c.text) << c.lines.join(u'|').toStdString();
    // quotedEntry takes the quote character as an argument and keeps the trailing comma that
    // phoneListText drops from the last entry.
    EXPECT_EQ(search::quotedEntry(u"555"_qs, u'"'), u"\"555\","_qs);
}

// The folder is passed through unchanged, the two filters keep their order, and no file name is
// preselected.
TEST(PhoneListFile, OpenDialogStartsInTheProgramFolderWithTextFilters) {
    const store::OperatorPort::FileDialog d = search::phoneListFileDialog(u"/opt/nomerix/"_qs);
    EXPECT_EQ(d.title, u"Открыть текстовый файл..."_qs);
    EXPECT_EQ(d.folder, u"/opt/nomerix/"_qs);
    EXPECT_EQ(d.filters, (QStringList{u"Текстовые документы (*.txt)"_qs, u"Все файлы (*.*)"_qs}));
    EXPECT_EQ(d.defaultSuffix, u"txt"_qs);
    EXPECT_TRUE(d.fileName.isEmpty());
}

} // namespace
