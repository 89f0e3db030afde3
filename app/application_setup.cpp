#include "application_setup.h"

#include <QCoreApplication>
#include <QTranslator>

namespace app {

void setUpApplication(QCoreApplication& application) {
    QCoreApplication::setApplicationName(QStringLiteral("Абонтека"));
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
