/*
 * Builds the first-start dialog: a wrapping label naming the folder in native separators, then one
 * button per Choice stacked in a column. Each button stores its choice and closes the dialog,
 * Cancel through reject() and the others through accept(). Because m_choice starts as Cancel,
 * closing the window any other way reports Cancel.
 */
#include "first_start_dialog.h"

#include "menu_pictures.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

FirstStartDialog::FirstStartDialog(const QString& folder, bool offerConversion, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("FirstStart"));
    setWindowTitle(QStringLiteral("Абонтека: первый запуск"));
    setWindowIcon(Pictures::programIcon());
    auto* column = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("В папке %1 нет справочника (файла nomerix.mdb).\n"
                                           "Какой справочник создать?")
                                .arg(QDir::toNativeSeparators(folder)),
                            this);
    text->setObjectName(QStringLiteral("FirstStartText"));
    text->setWordWrap(true);
    column->addWidget(text);
    // Empty is the default button, so pressing Enter picks it.
    addChoice(QStringLiteral("FirstStartEmpty"), QStringLiteral("Пустой справочник"), Choice::Empty)
        ->setDefault(true);
    addChoice(QStringLiteral("FirstStartSample"), QStringLiteral("Справочник с примером данных"),
              Choice::Sample);
    // The conversion button is always made but hidden when offerConversion is false, so it cannot
    // be clicked.
    addChoice(QStringLiteral("FirstStartConvert"), QStringLiteral("Перевести старый файл справочника..."),
              Choice::Convert)
        ->setVisible(offerConversion);
    addChoice(QStringLiteral("FirstStartCancel"), QStringLiteral("Отмена: выйти, ничего не создавая"),
              Choice::Cancel);
}

QPushButton* FirstStartDialog::addChoice(const QString& name, const QString& text, Choice choice) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    // layout() is the QVBoxLayout the constructor set on the dialog, so addChoice must run only
    // after that layout exists.
    layout()->addWidget(button);
    // Each lambda captures its own choice by value, so every button reports the choice it was made
    // for.
    connect(button, &QPushButton::clicked, this, [this, choice] {
        m_choice = choice;
        if (choice == Choice::Cancel)
            reject();
        else
            accept();
    });
    return button;
}

} // namespace app
