#pragma once

class QCoreApplication;

namespace app {

// What the program sets on its application object before the first window: its name and Qt's own
// texts in Russian.
//
// The application's display name is left unset: Qt would append it to every window title
// (" — Абонтека"), and the titles of the main window and of the dialogs are exactly their own.
void setUpApplication(QCoreApplication& application);

// Loads Qt's Russian translation (the buttons of message boxes, the file and folder dialogs, the
// context menus of text fields) from the program's resources, where the build puts Debian's
// qtbase_ru.qm, so a machine without Qt's translations still shows Russian buttons. Returns
// whether it was loaded.
bool installQtTranslation(QCoreApplication& application);

} // namespace app
