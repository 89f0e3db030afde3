/*
 * Builds the five-field search strip and enforces its input rules through one event filter
 * installed on the fields, on the street combo box and its line edit, and on the subscriber label.
 * Keys on the phone field are checked by filterPhoneKey; in the other fields, overwrite typing
 * works by selecting the character after the caret before the key reaches the edit. Focus changes
 * tint the field and switch the keyboard layout, and double-clicks toggle incremental search or
 * emit signals for the window. Incremental search is only signalled: the panel emits, the window
 * searches, both reading the shared SearchState.
 */
#include "search_panel.h"

#include "store/operator_port.h"
#include "tools/keyboard_layout.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <limits>
#include <utility>

namespace search {
namespace {

// Layout identifiers handed to tools::activateKeyboardLayout: kEnglish for the phone field,
// kRussian for every other field.
const QString kEnglish = QStringLiteral("00000409");
const QString kRussian = QStringLiteral("00000419");

// Tints the background role (QPalette::Base) only; the text colour is left alone.
void paintField(QWidget* field, const QColor& colour) {
    QPalette p = field->palette();
    p.setColor(QPalette::Base, colour);
    field->setPalette(p);
}

} // namespace

SearchPanel::SearchPanel(SearchState& state, store::OperatorPort& port, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_port(port) {
    setObjectName(QStringLiteral("SearchPanel"));
    // Two rows: labels in row 0 above their fields in row 1, one column per field.
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 2, 6, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(1);

    auto label = [this](const char16_t* name, const char16_t* caption) {
        auto* l = new QLabel(QString::fromUtf16(caption), this);
        l->setObjectName(QString::fromUtf16(name));
        return l;
    };
    auto edit = [this](const char16_t* name, const char16_t* hint) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromUtf16(name));
        e->setToolTip(QString::fromUtf16(hint));
        e->setStatusTip(QString::fromUtf16(hint));
        e->setMaxLength(std::numeric_limits<int>::max()); // the fields set no limit of their own
        // Every field made here reports its keys, focus and double-clicks to eventFilter.
        e->installEventFilter(this);
        return e;
    };
    m_label2 = label(u"fsLabel2", u"Телефон*:");
    m_label1 = label(u"fsLabel1", u"Абонент:");
    m_label3 = label(u"fsLabel3", u"Адрес:");
    m_label4 = label(u"fsLabel4", u"Дом/корп.:");
    m_label5 = label(u"fsLabel5", u"Кв.:");
    // The subscriber label is filtered only for its double-click toggle.
    m_label1->installEventFilter(this);
    m_nomerix = edit(u"EditNomerix", u"Введите номер телефона...");
    QFont bold = m_nomerix->font();
    bold.setBold(true);
    m_nomerix->setFont(bold);
    m_master = edit(u"EditMaster", u"Введите абонента...");
    m_adres = new QComboBox(this);
    m_adres->setObjectName(QStringLiteral("EditAdres"));
    m_adres->setEditable(true);
    // NoInsert: a typed street is searched for but never added to the list.
    m_adres->setInsertPolicy(QComboBox::NoInsert);
    m_adres->setMaxVisibleItems(20);
    m_adres->setToolTip(QStringLiteral("Введите улицу..."));
    m_adres->setStatusTip(QStringLiteral("Введите улицу..."));
    m_adres->installEventFilter(this);
    // Filtered at both the combo and its line edit, since key, focus and mouse events can arrive
    // at either.
    m_adres->lineEdit()->installEventFilter(this);
    m_adres->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    m_dom = edit(u"EditDom", u"Дом/корп. по шабл.: 120к1...");
    m_kv = edit(u"EditKv", u"Введите номер квартиры...");

    const QList<QLabel*> labels{m_label2, m_label1, m_label3, m_label4, m_label5};
    const QList<QWidget*> fields{m_nomerix, m_master, m_adres, m_dom, m_kv};
    // Stretch shares in field order; e.g. the subscriber column takes 5 of the 13 shares of spare
    // width.
    const int stretch[] = {2, 5, 4, 1, 1};
    for (int i = 0; i < 5; ++i) {
        grid->addWidget(labels[i], 0, i);
        grid->addWidget(fields[i], 1, i);
        grid->setColumnStretch(i, stretch[i]);
    }
    m_nomerix->setMinimumWidth(90);
    m_dom->setMinimumWidth(56);
    m_kv->setMinimumWidth(44);

    // Runs once the labels exist; changeEvent runs it again when the font changes.
    keepLabelWidths();

    // Only the phone and subscriber fields drive incremental search; street, house and flat edits
    // never emit.
    connect(m_nomerix, &QLineEdit::textChanged, this, [this] {
        if (m_state.incremental)
            emit incrementalSearch();
    });
    connect(m_master, &QLineEdit::textChanged, this, [this] {
        if (m_state.incremental)
            emit incrementalSearch();
    });
}

SearchFields SearchPanel::fields() const {
    return {m_nomerix->text(), m_master->text(), m_adres->currentText(), m_dom->text(), m_kv->text()};
}

void SearchPanel::clearFields() {
    // Incremental is off while clearing so the five textChanged signals emit nothing, then the
    // saved value is restored.
    const bool incremental = m_state.incremental;
    m_state.incremental = false;
    m_nomerix->clear();
    m_master->clear();
    m_adres->setEditText(QString());
    m_dom->clear();
    m_kv->clear();
    m_state.incremental = incremental;
}

void SearchPanel::showStrictMode() {
    const bool s = m_state.strict;
    // The phone label is not touched: 'Телефон*:' is its caption in both modes.
    m_label1->setText(s ? QStringLiteral("Абонент:") : QStringLiteral("*Абонент*:"));
    m_label3->setText(s ? QStringLiteral("Адрес:") : QStringLiteral("*Адрес*:"));
    m_label4->setText(s ? QStringLiteral("Дом/корп.:") : QStringLiteral("Дом/корп.*:"));
    m_label5->setText(s ? QStringLiteral("Кв.:") : QStringLiteral("Кв.*:"));
}

void SearchPanel::keepLabelWidths() {
    // Each label is measured in every wording it can show, in bold, the wider face; e.g. m_label3
    // keeps the wider of 'Адрес:' and '*Адрес*:'.
    const std::pair<QLabel*, QStringList> wordings[] = {
        {m_label2, {QStringLiteral("Телефон*:")}},
        {m_label1, {QStringLiteral("Абонент:"), QStringLiteral("*Абонент*:")}},
        {m_label3, {QStringLiteral("Адрес:"), QStringLiteral("*Адрес*:")}},
        {m_label4, {QStringLiteral("Дом/корп.:"), QStringLiteral("Дом/корп.*:")}},
        {m_label5, {QStringLiteral("Кв.:"), QStringLiteral("Кв.*:")}},
    };
    for (const auto& [label, texts] : wordings) {
        QFont bold = label->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        int width = 0;
        for (const QString& text : texts)
            width = std::max(width, metrics.horizontalAdvance(text));
        // Two pixels of slack beyond the text and the margin on both sides.
        label->setMinimumWidth(width + 2 * label->margin() + 2);
    }
}

void SearchPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes text widths, so the minimum widths are measured again.
    if (event->type() == QEvent::FontChange)
        keepLabelWidths();
}

void SearchPanel::setLabelBold(QLabel* label, bool bold) {
    QFont f = label->font();
    f.setBold(bold);
    label->setFont(f);
}

void SearchPanel::showIncrementalMode() {
    setLabelBold(m_label2, true);
    setLabelBold(m_label1, true);
}

void SearchPanel::showSimpleMode() {
    setLabelBold(m_label2, false);
    setLabelBold(m_label1, false);
}

bool SearchPanel::filterPhoneKey(QKeyEvent* key) {
    const QString text = key->text();
    if (text.size() != 1)
        return false; // not a typed character: navigation and editing keys pass
    // A key held with Ctrl is a command of the field (Ctrl+V pastes, Ctrl+A selects all), not a
    // typed character, whatever text the platform gives it.
    if ((key->modifiers() & Qt::ControlModifier) && !(key->modifiers() & Qt::AltModifier))
        return false;
    const QChar c = text[0];
    // Always accepted: digits, '*', space and three control characters; list mode adds the
    // apostrophe and the comma.
    static const QString plain = QStringLiteral("0123456789* \x08\x03\x16");
    const bool accepted = plain.contains(c) || (m_state.listMode && (c == u'\'' || c == u','));
    // Returning false lets the key reach the field; returning true swallows it after the error
    // box.
    if (accepted)
        return false;
    if ((c.unicode() < 0x20 && c != u'\x08') || c == u'\x7f')
        return false; // other control keys (Enter, Esc, Tab, Delete) are not characters of the text
    // Any other character is refused with an error naming the characters allowed in the current
    // mode.
    m_port.error(m_state.listMode
                     ? QStringLiteral("Вводите только цифры и символы,\r\nуказанныe в круглых скобках "
                                      "(,'')!\r\nПробелы не вводить.")
                     : QStringLiteral("Вводите только цифры и символ,\r\nуказанный в круглых скобках "
                                      "(*)!\r\nПробелы не вводить."),
                 QStringLiteral("Ошибка ввода"));
    return true;
}

bool SearchPanel::eventFilter(QObject* watched, QEvent* event) {
    // For the combo itself its line edit stands in, so `line` is null only for the subscriber
    // label.
    QLineEdit* line = qobject_cast<QLineEdit*>(watched);
    if (watched == m_adres)
        line = m_adres->lineEdit();
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // The phone field gets no overwrite typing; its keys are only filtered.
        if (watched == m_nomerix)
            return filterPhoneKey(key);
        // The street field's keys reach the combo box, which hands them to its line edit
        // directly, past that edit's filters: they are judged here, at the combo box.
        if (!line)
            break;
        const bool buttons = QApplication::mouseButtons() != Qt::NoButton;
        // Insert with no modifier and no mouse button held flips between overwrite and insert, and
        // is consumed.
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier && !buttons) {
            m_insert = !m_insert;
            return true;
        }
        // Overwrite typing: a typed character (Backspace too) replaces the one after the caret.
        const bool typed =
            (!key->text().isEmpty() && key->text()[0].isPrint()) || key->key() == Qt::Key_Backspace;
        // Selecting the next character makes the edit replace it: caret at 2 in 'abcd', typing 'x'
        // selects 'c' and gives 'abxd'. At the end of the text, or with a selection already made,
        // the key works as usual.
        if (typed && !m_insert && !line->hasSelectedText() && line->cursorPosition() < line->text().size())
            line->setSelection(line->cursorPosition(), 1);
        break;
    }
    case QEvent::FocusIn:
        if (line) {
            // For the street field the combo, not its inner edit, is tinted, so the whole box
            // changes colour.
            QWidget* field = watched == m_adres->lineEdit() ? static_cast<QWidget*>(m_adres) : line;
            paintField(field, focusColour());
            tools::activateKeyboardLayout(line == m_nomerix ? kEnglish : kRussian);
        }
        break;
    case QEvent::FocusOut:
        if (line) {
            QWidget* field = watched == m_adres->lineEdit() ? static_cast<QWidget*>(m_adres) : line;
            // A field losing the focus goes back to white.
            paintField(field, Qt::white);
        }
        break;
    case QEvent::MouseButtonDblClick:
        if (watched == m_label1) {
            // Only the flag and the subscriber label's bold change here; the phone label keeps its
            // weight.
            m_state.incremental = !m_state.incremental;
            setLabelBold(m_label1, m_state.incremental);
            return true;
        }
        if (watched == m_nomerix) {
            emit phoneDoubleClicked();
            return true;
        }
        if (watched == m_adres->lineEdit() || watched == m_adres) {
            emit streetDoubleClicked();
            return true;
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace search
