#include "application_setup.h"
#include "main_window.h"
#include "widget_operator.h"

#include "tools/drive_type.h"
#include "tools/instance_guard.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    app::setUpApplication(application);
    QApplication::setQuitOnLastWindowClosed(false);

    tools::InstanceGuard instance;
    app::WidgetOperator port;
    app::StartupOptions options;
    options.programFolder = QApplication::applicationDirPath() + u'/';
    options.programFile = QApplication::applicationFilePath();
    options.arguments = QApplication::arguments().mid(1);
    options.isReadOnlyMedia = tools::isReadOnlyMedia;
    options.acquireInstance = [&instance] {
        return instance.acquire();
    };
    options.port = &port;

    app::TFormMain window(options);
    if (window.terminated())
        return 0;
    port.setParent(&window);
    QObject::connect(&window, &app::TFormMain::programEnded, &application, &QApplication::quit,
                     Qt::QueuedConnection);
    window.show();
    return QApplication::exec();
}
