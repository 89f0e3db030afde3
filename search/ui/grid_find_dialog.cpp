/*
 * Builds a find dialog over a query: a text field, a column chooser filled from the given titles,
 * a status line and a Find Next button that is the default one, so Enter in the text field
 * searches. Each search starts from the query's current record and, on success, moves the query to
 * the found row, so repeated searches step on through the matches.
 */
#include "grid_find_dialog.h"

#include "search/result_commands.h"

#include "store/engine_error.h"
#include "store/query.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace search {

GridFindDialog::GridFindDialog(store::Query& query, const QStringList& titles, int column, QWidget* parent)
    : QDialog(parent)
    , m_query(query)
    , m_text(new QLineEdit(this))
    , m_column(new QComboBox(this))
    , m_status(new QLabel(this)) {
    setObjectName(QStringLiteral("GridFindDialog"));
    setWindowTitle(QStringLiteral("Найти"));
    m_text->setObjectName(QStringLiteral("FindText"));
    m_column->setObjectName(QStringLiteral("FindColumn"));
    m_column->addItems(titles);
    setColumn(column);
    m_status->setObjectName(QStringLiteral("FindStatus"));
    // Plain text keeps an engine error message from being read as markup.
    m_status->setTextFormat(Qt::PlainText);
    auto* form = new QFormLayout();
    form->addRow(QStringLiteral("Найти:"), m_text);
    form->addRow(QStringLiteral("В поле:"), m_column);
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* next = buttons->addButton(QStringLiteral("Найти далее"), QDialogButtonBox::ActionRole);
    next->setObjectName(QStringLiteral("FindNext"));
    next->setDefault(true);
    QPushButton* close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    connect(next, &QPushButton::clicked, this, &GridFindDialog::findNext);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* rows = new QVBoxLayout(this);
    rows->addLayout(form);
    rows->addWidget(m_status);
    rows->addWidget(buttons);
}

void GridFindDialog::setColumn(int column) {
    m_column->setCurrentIndex(column);
}

bool GridFindDialog::findNext() {
    // The previous outcome is cleared first, so an empty search text leaves the status blank and
    // searches nothing.
    m_status->clear();
    if (m_text->text().isEmpty())
        return false;
    qsizetype row = -1;
    try {
        // The column passed is the chooser's index, which follows the order of the titles it was
        // filled with.
        row = findInResult(m_query, m_column->currentIndex(), m_text->text(), m_query.recNo());
    } catch (const store::EngineError& e) {
        m_status->setText(e.message());
        return false;
    }
    if (row < 0) {
        m_status->setText(QStringLiteral("Не найдено."));
        return false;
    }
    m_query.moveTo(row);
    return true;
}

} // namespace search
