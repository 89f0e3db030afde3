#pragma once

#include <QEvent>
#include <QObject>

#include <functional>

namespace app {

// An event filter made of a function: the window hooks events of its own widgets (mouse
// gestures, window state, status hints) without a filter method per purpose. The function
// returns true to stop the event.
class EventHook final : public QObject {
public:
    using Handler = std::function<bool(QObject* watched, QEvent* event)>;

    EventHook(QObject* parent, Handler handler)
        : QObject(parent)
        , m_handler(std::move(handler)) {}

    void watch(QObject* object) { object->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return m_handler(watched, event); }

private:
    Handler m_handler;
};

} // namespace app
