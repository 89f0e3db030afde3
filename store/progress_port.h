#pragma once

#include <QString>

namespace store {

// Long commands report their progress and their status text through this port: the window shows
// them on the status bar (the progress bar over the first panel, the text in the second), tests
// record them, programs without a window ignore them.
class ProgressPort {
public:
    virtual ~ProgressPort() = default;

    // Shows the bar with the range 0..total (a 64-bit count; the window scales it to its bar).
    virtual void begin(qint64 total) = 0;
    // Moves the bar; lets pending window events run at most every few tens of milliseconds.
    virtual void advance(qint64 done) = 0;
    // Hides the bar.
    virtual void end() = 0;
    // The text of the status bar's second panel ("Экспортирую, приложение временно неактивно...").
    virtual void setStatus(const QString& text) = 0;
};

// Progress of a program without a window: nothing is shown.
class SilentProgress final : public ProgressPort {
public:
    void begin(qint64) override {}
    void advance(qint64) override {}
    void end() override {}
    void setStatus(const QString&) override {}
};

} // namespace store
