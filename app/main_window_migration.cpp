// The main window's conversion of a directory file in the old engine's format (Jet/ACE), offered
// at start-up before the first connection.
#include "main_window.h"

#include "migration/conversion.h"
#include "migration/jet_file.h"

#include "store/operator_port.h"
#include "store/progress_port.h"

#include <QApplication>
#include <QFileInfo>
#include <QProgressDialog>

namespace app {
namespace {

// The conversion runs while the program starts, before the window is shown: its progress goes to
// the window's bar and to a box of its own on the screen.
class ConversionProgress final : public store::ProgressPort {
public:
    // Every call goes both to the window's bar and to a dialog of its own. The dialog's range is
    // fixed at 0..kSteps, so it works for any total the conversion reports.
    ConversionProgress(store::ProgressPort& bar, QWidget* parent)
        : m_bar(bar)
        , m_box(QStringLiteral("Преобразую справочник..."), QString(), 0, kSteps, parent) {
        m_box.setObjectName(QStringLiteral("ConversionProgress"));
        m_box.setWindowTitle(QStringLiteral("Преобразование справочника"));
        // The dialog is application-modal and has no cancel button, so the conversion cannot be
        // stopped from it, and other windows take no input while it is shown.
        m_box.setWindowModality(Qt::ApplicationModal);
        m_box.setCancelButton(nullptr);
        // With a zero minimum duration the dialog appears at once. With auto-close and auto-reset
        // off it stays open at its last value until end() hides it.
        m_box.setMinimumDuration(0);
        m_box.setAutoClose(false);
        m_box.setAutoReset(false);
    }

    // The total is floored at 1 so that advance() never divides by zero. The bar still receives
    // the raw total.
    void begin(qint64 total) override {
        m_total = std::max<qint64>(total, 1);
        m_bar.begin(total);
        m_box.setValue(0);
        m_box.show();
    }
    void advance(qint64 done) override {
        m_bar.advance(done);
        // This scales the raw count into the dialog's range. For example, a total of 250000 with
        // 50000 done gives 50000*1000/250000 = 200. The clamp keeps counts past the total at 1000.
        m_box.setValue(int(std::clamp<qint64>(done * kSteps / m_total, 0, kSteps)));
    }
    void end() override {
        m_bar.end();
        m_box.hide();
    }
    void setStatus(const QString& text) override {
        m_bar.setStatus(text);
        // An empty status clears only the bar, and the dialog keeps its last label.
        if (!text.isEmpty())
            m_box.setLabelText(text);
    }

private:
    static constexpr int kSteps = 1000;
    store::ProgressPort& m_bar;
    QProgressDialog m_box;
    qint64 m_total = 1;
};

} // namespace

// Files not in the old format return at once. In read-only mode the method only warns. Otherwise
// it asks before converting in place and reports either the error or the counts.
void TFormMain::offerConversion(const QString& dbFile) {
    if (!migration::isOldFormat(dbFile))
        return;
    store::OperatorPort& port = *m_options.port;
    const QString caption = QStringLiteral("Преобразование справочника");
    const QString format = migration::formatName(migration::fileKindOf(dbFile));
    if (m_readOnly) {
        // Nothing is written in read-only mode; the connection then refuses the file as before.
        port.warn(
            QStringLiteral("Справочник %1 в формате прежней версии (%2). В режиме только для чтения "
                           "его нельзя преобразовать: сначала преобразуйте справочник, запустив программу "
                           "с диска, доступного для записи, или командой «nomerix-db migrate».")
                .arg(dbFile, format),
            caption);
        return;
    }
    // Only the file name of the kept original appears in the question, which says it stays beside
    // the file.
    const QString kept = QFileInfo(migration::keptOriginalName(dbFile)).fileName();
    if (!port.confirm(
            QStringLiteral("Справочник %1 в формате прежней версии (%2).\r\nПреобразовать его в формат "
                           "этой программы? Исходный файл останется рядом под именем %3.")
                .arg(dbFile, format, kept),
            caption))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    migration::Result result;
    {
        // The progress object lives only in this block, so its dialog is destroyed before the
        // cursor is restored and before any message box below.
        ConversionProgress shown(progress(), this);
        shown.setStatus(QStringLiteral("Преобразую справочник..."));
        // The result carries a success flag, an error text, per-table row counts, the version and
        // the kept original's path.
        result = migration::convertInPlace(dbFile, {}, &shown);
        shown.setStatus(QString());
    }
    QApplication::restoreOverrideCursor();
    if (!result.ok) {
        port.error(result.error, caption);
        return;
    }
    // The first table entry gives the record count and the second the change-table rows. value()
    // yields a default entry when the list is shorter.
    port.inform(
        QStringLiteral("Справочник преобразован: записей %1, записей таблицы изменений %2, версия %3.\r\n"
                       "Исходный файл сохранён под именем %4.")
            .arg(result.tables.value(0).rowsWritten)
            .arg(result.tables.value(1).rowsWritten)
            .arg(result.version, QFileInfo(result.keptOriginal).fileName()),
        caption);
}

} // namespace app
