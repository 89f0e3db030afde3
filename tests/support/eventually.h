#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

// Lets the event loop run until condition() holds or timeoutMs passes; returns whether it held. Qt's
// QTRY macros return from the test silently on a timeout under GoogleTest, so tests wait with
// ASSERT_TRUE(eventually(...)) instead.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}
