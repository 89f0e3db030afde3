// Qt's own texts in Russian: the buttons of boxes and the context menus of text fields.
#include "app/application_setup.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(QtTranslation, BoxButtonsAndFieldMenusAreRussianFromTheProgramItself) {
    // The translation is read from the program's resources, not from the machine's Qt files.
    app::setUpApplication(*qApp);

    QMessageBox box(QMessageBox::Question, u"Копия программы"_qs, u"Скопировать?"_qs,
                    QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), u"Отмена"_qs);
    EXPECT_EQ(box.button(QMessageBox::Ok)->text(), u"OK"_qs);
    QMessageBox yesNo(QMessageBox::Question, QString(), QString(), QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(yesNo.button(QMessageBox::Yes)->text().remove(u'&'), u"Да"_qs);
    EXPECT_EQ(yesNo.button(QMessageBox::No)->text().remove(u'&'), u"Нет"_qs);

    // Sizes and dates in Qt's dialogs follow the default locale: Russian whatever the machine's.
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_TRUE(QLocale().formattedDataSize(2 * 1024 * 1024).startsWith(u"2,00 "_qs));
    EXPECT_TRUE(QLocale().toString(QDate(2026, 12, 13), QLocale::LongFormat).contains(u"декабря"_qs));

    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), u"Отмена"_qs);

    QLineEdit field;
    const std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    QStringList items;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            items.append(action->text().remove(u'&').section(u'\t', 0, 0));
    EXPECT_TRUE(items.contains(u"Вставить"_qs)) << items.join(u", "_qs).toStdString();
    EXPECT_TRUE(items.contains(u"Копировать"_qs)) << items.join(u", "_qs).toStdString();
}

} // namespace
