#include "application_setup.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace app {

void setUpApplication(QCoreApplication& application) {
    QCoreApplication::setApplicationName(QStringLiteral("Абонтека"));
    // Sizes, dates and numbers in Qt's own dialogs (the file dialog's columns) read as Russian
    // whatever the machine's locale says.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    installQtTranslation(application);
}

bool installQtTranslation(QCoreApplication& application) {
    auto* translator = new QTranslator(&application);
    if (!translator->load(QStringLiteral(":/translations/qtbase_ru.qm"))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace app
