/*
 * Drives the progress bar through begin, advance and end, each doing nothing until a bar is set,
 * and repaints the status label at once on setStatus.
 */
#include "status_progress.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>

#include <limits>

namespace app {

void StatusProgress::begin(qint64 total) {
    if (!m_bar)
        return;
    m_total = std::max<qint64>(total, 0);
    m_scale = 1;
    // The scale doubles until the scaled total fits an int: a total of 5,000,000,000 gives scale 4
    // and a range of 1,250,000,000.
    while (m_total / m_scale > std::numeric_limits<int>::max())
        m_scale *= 2;
    m_bar->setRange(0, int(m_total / m_scale));
    m_bar->setValue(0);
    m_bar->show();
    m_sinceEvents.start();
    QCoreApplication::processEvents();
}

void StatusProgress::advance(qint64 done) {
    if (!m_bar)
        return;
    m_bar->setValue(int(std::clamp<qint64>(done, 0, m_total) / m_scale));
    if (m_sinceEvents.elapsed() >= 30) {
        QCoreApplication::processEvents();
        m_sinceEvents.restart();
    }
}

void StatusProgress::end() {
    if (!m_bar)
        return;
    m_bar->hide();
    m_bar->setValue(0);
}

void StatusProgress::setStatus(const QString& text) {
    m_status->setText(text);
    m_status->repaint();
}

} // namespace app
