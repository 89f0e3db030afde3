// The main window's result grid: re-sort, record line, keys, bookmark, view options, selection
// mode, selection filter, duplicates and the record count. The work is done by the grid and the
// search classes; these handlers connect them to the menus and buttons.
#include "main_window.h"

#include "search/resort.h"
#include "search/result_commands.h"
#include "search/ui/db_grid.h"
#include "search/ui/search_panel.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "store/query.h"
#include "store/schema.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace app {
void TFormMain::buildGrid() {
    m_resort = std::make_unique<search::Resort>(store::baseStatement());
    connect(m_grid, &search::DBGrid::sortMarkingChanged, this, &TFormMain::DBGridSortMarkingChanged);
    connect(m_grid, &search::DBGrid::dataChange, this, &TFormMain::DSDataChange);
    connect(m_grid, &search::DBGrid::keyDown, this, &TFormMain::DBGrid_KeyDown);
    connect(m_grid, &search::DBGrid::doubleClicked, this, &TFormMain::DBGrid_DblClick);
    connect(m_grid, &search::DBGrid::entered, this, &TFormMain::DBGridEnter);
    connect(m_grid, &search::DBGrid::exited, this, &TFormMain::DBGridExit);
    connect(m_grid, &search::DBGrid::resized, this, &TFormMain::FormResize);

    const std::pair<const char16_t*, void (TFormMain::*)()> items[] = {
        {u"GetBookmark", &TFormMain::GetBookmarkClick},
        {u"GotoBookmark", &TFormMain::GotoBookmarkClick},
        {u"ClearBoormark", &TFormMain::ClearBoormarkClick},
        {u"NHorL", &TFormMain::NHorLClick},
        {u"NVerL", &TFormMain::NVerLClick},
        {u"MainMenuColFont", &TFormMain::ColFontClick},
        {u"Multiselect", &TFormMain::MultiselectClick},
        {u"FindPovtor", &TFormMain::FindPovtorClick},
        {u"NumbOfRec", &TFormMain::NumbOfRecClick},
        {u"AFilter", &TFormMain::AFilterExecute},
        {u"AFilterDel", &TFormMain::AFilterDelExecute},
    };
    for (const auto& [name, handler] : items)
        connect(m_menus[QString::fromUtf16(name)], &QAction::triggered, this, handler);
    connect(m_fsBitBtnFilter, &QPushButton::clicked, m_menus[QStringLiteral("AFilter")], &QAction::trigger);
    connect(m_fsBitBtnFilterDel, &QPushButton::clicked, m_menus[QStringLiteral("AFilterDel")],
            &QAction::trigger);
    setFilterButtons(false, false);
}

const QString& TFormMain::orderClause() const {
    return m_resort->orderClause();
}

void TFormMain::DBGridSortMarkingChanged(const QList<search::SortMarking::Entry>& entries) {
    // On failure the main query stays closed, the grid empty, until the next search or refresh.
    runWaiting([&] { m_resort->run(*m_qMain, m_search, entries); });
}

void TFormMain::DSDataChange() {
    QString tel;
    QString fio;
    if (m_qMain->isOpen() && m_qMain->recNo() >= 0) {
        try {
            tel = m_qMain->text(QStringLiteral("TEL"));
            fio = m_qMain->text(QStringLiteral("FIO"));
        } catch (const store::EngineError&) {
            // A row that cannot be read shows the labels alone.
        }
    }
    setStatusText(1, QStringLiteral("Тел.: ") + tel + QStringLiteral(" - Абонент: ") + fio);
}

void TFormMain::DBGrid_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // Delete in edit mode deletes the current record (the action of the Удалить button).
    auto* change = findChild<QPushButton*>(QStringLiteral("BitBtnChange"));
    if (key == Qt::Key_Delete && modifiers == Qt::NoModifier && change && change->isEnabled())
        m_menus[QStringLiteral("ADelete")]->trigger();
}

void TFormMain::DBGrid_DblClick() {
    invoke(QStringLiteral("DataChange")); // nothing unless edit mode is on
}

void TFormMain::DBGridEnter() {
    m_menus[QStringLiteral("ppmSelectAll")]->setEnabled(true);
    m_menus[QStringLiteral("ppmPreview")]->setEnabled(true);
}

void TFormMain::DBGridExit() {
    m_menus[QStringLiteral("ppmSelectAll")]->setEnabled(false);
    m_menus[QStringLiteral("ppmPreview")]->setEnabled(false);
}

void TFormMain::GetBookmarkClick() {
    m_bookmark = m_qMain->bookmark();
    for (const char16_t* name : {u"GetBookmark", u"GotoBookmark", u"ClearBoormark"})
        m_menus[QString::fromUtf16(name)]->setEnabled(true);
}

void TFormMain::GotoBookmarkClick() {
    if (m_bookmark && *m_bookmark >= 0)
        m_qMain->gotoBookmark(*m_bookmark);
}

void TFormMain::ClearBoormarkClick() {
    m_bookmark.reset();
    m_menus[QStringLiteral("GetBookmark")]->setEnabled(true);
    m_menus[QStringLiteral("GotoBookmark")]->setEnabled(false);
    m_menus[QStringLiteral("ClearBoormark")]->setEnabled(false);
}

void TFormMain::NHorLClick() {
    QAction* item = m_menus[QStringLiteral("NHorL")];
    const bool on = item->isChecked(); // the click has just switched it
    m_grid->setHorizontalLines(on);
    setHint(item, on ? QStringLiteral("Гор. линии скрыть.") : QStringLiteral("Гор. линии показать."));
}

void TFormMain::NVerLClick() {
    QAction* item = m_menus[QStringLiteral("NVerL")];
    const bool on = item->isChecked();
    m_grid->setVerticalLines(on);
    setHint(item, on ? QStringLiteral("Верт. линии скрыть.") : QStringLiteral("Верт. линии показать."));
}

void TFormMain::ColFontClick() {
    // The first column's colour decides: black switches the colours on.
    m_colouredFont.on = m_grid->columnColour(0) == QColor(Qt::black);
    m_grid->setColouredFont(m_colouredFont);
    const std::pair<QWidget*, int> fields[] = {
        {m_editLookup, 0},
        {m_searchPanel->editNomerix(), 0},
        {m_searchPanel->editMaster(), 1},
        {m_searchPanel->editAdres(), 2},
        {m_searchPanel->editDom(), 2},
        {m_searchPanel->editKv(), 2},
    };
    for (const auto& [field, column] : fields) {
        QPalette p = field->palette();
        p.setColor(QPalette::Text, m_colouredFont.textColour(column));
        field->setPalette(p);
    }
    m_menus[QStringLiteral("MainMenuColFont")]->setChecked(m_colouredFont.on);
    m_menus[QStringLiteral("ColFont")]->setChecked(m_colouredFont.on);
}

void TFormMain::FormResize() {
    m_grid->fitColumns();
}

void TFormMain::setFilterButtons(bool filter, bool filterDel) {
    m_fsBitBtnFilter->setEnabled(filter);
    m_fsBitBtnFilterDel->setEnabled(filterDel);
}

void TFormMain::MultiselectClick() {
    QAction* item = m_menus[QStringLiteral("Multiselect")];
    const bool on = !m_grid->multiSelect();
    item->setChecked(on);
    m_menus[QStringLiteral("PPMultiS")]->setChecked(on);
    item->setText(on ? QStringLiteral("Запретить выделение") : QStringLiteral("Разрешить выделение"));
    setHint(item, on ? QStringLiteral("Запретить выделение.") : QStringLiteral("Разрешить выделение."));
    m_grid->setMultiSelect(on);
    if (on) {
        m_fsBitBtnFilter->setEnabled(true);
        return;
    }
    if (m_qMain->isFiltered()) {
        try {
            m_qMain->setFiltered(false);
        } catch (const store::EngineError& e) {
            reportError(e.message());
        }
    }
    setFilterButtons(false, false);
}

void TFormMain::AFilterExecute() {
    const QList<qsizetype> rows = m_grid->selectedRecords();
    if (rows.isEmpty()) {
        m_options.port->warn(QStringLiteral("Выберите запись или записи!"),
                             QStringLiteral("Фильтрация записей"));
        return;
    }
    m_grid->disableControls();
    QApplication::processEvents();
    try {
        search::applySelectionFilter(*m_qMain, rows);
    } catch (const store::EngineError& e) {
        m_fsBitBtnFilterDel->setEnabled(true);
        m_grid->enableControls();
        reportError(e.message());
        return;
    }
    m_fsBitBtnFilterDel->setEnabled(true);
    m_grid->enableControls();
    m_fsBitBtnFilter->setEnabled(m_qMain->recordCount() > 1);
}

void TFormMain::AFilterDelExecute() {
    try {
        m_qMain->setFiltered(false);
    } catch (const store::EngineError& e) {
        reportError(e.message());
    }
    setFilterButtons(true, false);
}

void TFormMain::FindPovtorClick() {
    try {
        m_qMain->close();
        m_qMain->setSql(search::duplicatesStatement());
        m_qMain->open();
    } catch (const store::EngineError& e) {
        reportError(e.message());
        return;
    }
    if (m_qMain->isEmpty()) {
        m_options.port->warn(
            QStringLiteral("Нет записей с одинаковыми номерами телефона.\r\nПоказываю все записи."),
            QStringLiteral("Поиск записей"));
        BitBtnRefreshClick();
    }
}

qsizetype TFormMain::CountResultRecords() {
    invoke(QStringLiteral("ClearBoormark"));
    invoke(QStringLiteral("GetBookmark"));
    m_grid->disableControls();
    m_recordCount = 0;
    try {
        m_recordCount = search::countRecords(*m_qMain, [] { QApplication::processEvents(); });
    } catch (const store::EngineError& e) {
        m_grid->enableControls();
        invoke(QStringLiteral("ClearBoormark"));
        reportError(e.message());
        return m_recordCount;
    }
    m_grid->enableControls();
    invoke(QStringLiteral("GotoBookmark"));
    invoke(QStringLiteral("ClearBoormark"));
    return m_recordCount;
}

void TFormMain::NumbOfRecClick() {
    const qsizetype count = CountResultRecords();
    m_options.port->inform(QStringLiteral("Текущее количество выбранных записей, шт.: ") +
                               QString::number(count),
                           QStringLiteral("Количесто записей"));
}

} // namespace app
