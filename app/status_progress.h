#pragma once

#include "store/progress_port.h"

#include <QElapsedTimer>

class QLabel;
class QProgressBar;

namespace app {

// The window's progress: the progress bar over the first status-bar panel and the text of the
// second. Moving the bar lets pending window events run at most every 30 ms, so a long command
// spends its time working, not repainting.
class StatusProgress final : public store::ProgressPort {
public:
    // The bar is made when the program starts; until then only the status text is shown.
    explicit StatusProgress(QLabel* status)
        : m_status(status) {}
    void setBar(QProgressBar* bar) { m_bar = bar; }

    void begin(qint64 total) override;
    void advance(qint64 done) override;
    void end() override;
    void setStatus(const QString& text) override;

private:
    QProgressBar* m_bar = nullptr;
    QLabel* m_status;
    qint64 m_total = 0;
    int m_scale = 1; // counts past the bar's int range are divided by this
    QElapsedTimer m_sinceEvents;
};

} // namespace app
