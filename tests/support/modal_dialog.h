#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>

// Drives a modal dialog: `open` shows a dialog of type T and returns once it is closed; `drive`
// gets the dialog as soon as it is visible (looked for every 10 ms for up to 5 s, since the dialog
// may appear only after other boxes or events). Returns whether the dialog was found and driven.
template <typename T>
bool driveModal(const std::function<void()>& open, const std::function<void(T&)>& drive) {
    bool driven = false;
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<T*>(top);
            if (dialog && dialog->isVisible()) {
                poll.stop();
                driven = true;
                drive(*dialog);
                return;
            }
        }
        if (waited.elapsed() > 5000)
            poll.stop();
    });
    poll.start();
    open();
    poll.stop();
    return driven;
}
