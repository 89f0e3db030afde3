/*
 * Provides the record editor over an EditSession: six fields at fixed positions are filled from
 * the session's record, and Save hands the typed values to the EditCommands room, which may accept
 * them, refuse them or refresh the session. One event filter, installed on every field and on each
 * combo's line edit, turns Enter into a move to the next field, refuses characters a field does
 * not take, colours the focused field and, on a double click in the street combo, loads the street
 * list through the helper query. The context menu copies the fields into the room and pastes them
 * back, so a copy outlives the dialog.
 */
#include "edit_dialog.h"

#include "search/street_list.h"
#include "store/engine_error.h"
#include "store/operator_port.h"
#include "tools/keyboard_layout.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

namespace edit {
namespace {

const QColor kFocusColour(247, 243, 235);

void paintBase(QWidget* field, const QColor& colour) {
    QPalette p = field->palette();
    p.setColor(QPalette::Base, colour);
    field->setPalette(p);
}

void paintText(QWidget* field, const QColor& colour) {
    QPalette p = field->palette();
    p.setColor(QPalette::Text, colour);
    field->setPalette(p);
}

// The character a key press types, as the filters see it: Ctrl with a letter gives its control
// code (Ctrl+V is 22, Ctrl+C is 3); a key that types nothing gives no character. Delete removes
// text and types nothing, though X11 gives it the text DEL (0x7f).
std::optional<char16_t> typedCharacter(const QKeyEvent* key) {
    // Worked example: Key_V is 21 places after Key_A, so Ctrl+V gives 22. A Ctrl combination with
    // a non-letter falls through to the text.
    if ((key->modifiers() & Qt::ControlModifier) && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z)
        return char16_t(key->key() - Qt::Key_A + 1);
    if (key->key() == Qt::Key_Delete)
        return std::nullopt;
    // A press whose text is empty or longer than one character counts as typing nothing.
    if (key->text().size() == 1)
        return key->text()[0].unicode();
    return std::nullopt;
}

bool isDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// Lower-case Russian letters а to я, without ё.
bool isRussianLower(char16_t c) {
    // Relies on а to я being one unbroken range of code points; ё lies outside it.
    return c >= u'а' && c <= u'я';
}

} // namespace

TFormEdit::TFormEdit(EditCommands& room, EditSession session, store::Query& qVspom,
                     const search::ColouredFont& font, Pictures pictures, QWidget* parent)
    : QDialog(parent)
    , m_room(room)
    , m_session(std::move(session))
    , m_qVspom(qVspom)
    , m_font(font)
    , m_pictures(std::move(pictures)) {
    setObjectName(QStringLiteral("FormEdit"));
    setWindowTitle(m_session.kind == EditSession::Kind::Add ? QStringLiteral("Новый абонент")
                                                            : QStringLiteral("Редактирование справочника"));
    setFixedSize(524, 172);
    QFont dialogFont(QStringLiteral("MS Sans Serif"));
    dialogFont.setPointSize(8);
    setFont(dialogFont);

    m_groupBox = new QGroupBox(this);
    m_groupBox->setObjectName(QStringLiteral("GroupBox"));
    m_groupBox->setGeometry(0, 0, 524, 172 - 39);
    m_groupBox->setAutoFillBackground(true);
    QPalette groupPalette = m_groupBox->palette();
    groupPalette.setColor(QPalette::Window, QColor(212, 208, 200));
    m_groupBox->setPalette(groupPalette);
    m_groupBox->setContextMenuPolicy(Qt::CustomContextMenu);

    auto caption = [this](const char16_t* name, const char16_t* text, int left, int top) {
        auto* label = new QLabel(QString::fromUtf16(text), m_groupBox);
        label->setObjectName(QString::fromUtf16(name));
        label->move(left, top);
    };
    caption(u"Label1", u"Телефон:", 6, 20);
    caption(u"Label2", u"Абонент:", 115, 20);
    caption(u"Label3", u"Адрес:", 6, 74);
    caption(u"Label4", u"Дом/корп.:", 378, 75);
    caption(u"Label5", u"Кв.:", 466, 75);

    auto edit = [this](const char16_t* name, int width, int left, int top, int columns) {
        auto* e = new QLineEdit(m_groupBox);
        e->setObjectName(QString::fromUtf16(name));
        e->setGeometry(left, top, width, 21);
        // The maximum lengths 8, 50, 5 and 4 limit typing in the four line edits; the combos set
        // none.
        e->setMaxLength(columns);
        e->installEventFilter(this);
        return e;
    };
    auto combo = [this](const char16_t* name, int width, int left, int top) {
        auto* c = new QComboBox(m_groupBox);
        c->setObjectName(QString::fromUtf16(name));
        c->setEditable(true);
        // Text typed into a combo is never added to its item list.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setGeometry(left, top, width, 21);
        c->installEventFilter(this);
        // The filter also watches the combo's own line edit, because that widget gets the key
        // presses and focus events while the operator types; fieldOf maps it back to the combo.
        c->lineEdit()->installEventFilter(this);
        return c;
    };
    m_nomerix = edit(u"DBEditNomerix", 108, 6, 37, 8);
    QFont bold = m_nomerix->font();
    bold.setBold(true);
    m_nomerix->setFont(bold);
    m_master = edit(u"DBEditMaster", 404, 115, 37, 50);
    m_ulId = combo(u"DBEditULID", 49, 6, 91);
    m_ulId->addItems({QStringLiteral("бул"), QStringLiteral("пер"), QStringLiteral("пл."),
                      QStringLiteral("пос"), QStringLiteral("пр."), QStringLiteral("прд"),
                      QStringLiteral("сп."), QStringLiteral("тп."), QStringLiteral("ул."),
                      QStringLiteral("шос")});
    m_ul = combo(u"DBEditUL", 321, 56, 91);
    m_dom = edit(u"DBEditDom", 87, 378, 92, 5);
    m_kv = edit(u"DBEditKv", 53, 466, 92, 4);
    for (QWidget* field : std::initializer_list<QWidget*>{m_nomerix, m_master, m_ulId, m_ul, m_dom, m_kv})
        paintBase(field, Qt::white);
    // Tab runs through the six fields in the order they are laid out, left to right and top to
    // bottom.
    setTabOrder(m_nomerix, m_master);
    setTabOrder(m_master, m_ulId);
    setTabOrder(m_ulId, m_ul);
    setTabOrder(m_ul, m_dom);
    setTabOrder(m_dom, m_kv);

    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("PanelEdB"));
    panel->setGeometry(0, 172 - 39, 524, 39);
    panel->setAutoFillBackground(true);
    QPalette panelPalette = panel->palette();
    panelPalette.setColor(QPalette::Window, QColor(222, 222, 222));
    panel->setPalette(panelPalette);
    auto button = [panel](const char16_t* name, const char16_t* text, int left, const QIcon& icon) {
        auto* b = new QPushButton(icon, QString::fromUtf16(text), panel);
        b->setObjectName(QString::fromUtf16(name));
        b->setGeometry(left, 8, 98, 24);
        b->setFlat(true);
        // The buttons never take focus and are never default, so an Enter press cannot click Save.
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    m_yes = button(u"BitBtnYes", u"Сохранить", 321, m_pictures.save);
    m_no = button(u"BitBtnNo", u"Отмена", 420, m_pictures.cancel);
    connect(m_yes, &QPushButton::clicked, this, &TFormEdit::BitBtnYesClick);
    connect(m_no, &QPushButton::clicked, this, &TFormEdit::BitBtnNoClick);

    m_popup = new QMenu(this);
    m_popup->setObjectName(QStringLiteral("PopupMenuCP"));
    m_copyR = m_popup->addAction(QStringLiteral("Копировать запись"));
    m_copyR->setObjectName(QStringLiteral("CopyR"));
    m_copyR->setStatusTip(QStringLiteral("Копировать запись."));
    m_pasteR = m_popup->addAction(QStringLiteral("Вставить скопированное"));
    m_pasteR->setObjectName(QStringLiteral("PasteR"));
    m_pasteR->setStatusTip(QStringLiteral("Вставить скопированное."));
    // Both actions stay disabled until PopupMenuCPPopup runs, just before the menu opens.
    m_copyR->setEnabled(false);
    m_pasteR->setEnabled(false);
    connect(m_copyR, &QAction::triggered, this, &TFormEdit::CopyRClick);
    connect(m_pasteR, &QAction::triggered, this, &TFormEdit::PasteRClick);
    connect(m_groupBox, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenuCPPopup();
        m_popup->popup(m_groupBox->mapToGlobal(at));
    });

    // Fills the fields from the session's record: empty for Add, the record as stored for Change.
    setFields(m_session.record);
}

store::Record TFormEdit::fields() const {
    // The brace order (tel, fio, street kind, street, house, flat) must match setFields, so that a
    // copied or saved record lands in the same fields.
    return store::Record{m_nomerix->text(),   m_master->text(), m_ulId->currentText(),
                         m_ul->currentText(), m_dom->text(),    m_kv->text()};
}

void TFormEdit::setFields(const store::Record& record) {
    m_nomerix->setText(record.tel);
    m_master->setText(record.fio);
    // setEditText shows the value even when the combo's list holds no such item.
    m_ulId->setEditText(record.idUl);
    m_ul->setEditText(record.ul);
    m_dom->setText(record.dom);
    m_kv->setText(record.kv);
}

void TFormEdit::showEvent(QShowEvent* event) {
    // The field colours follow the grid's coloured font each time the dialog is shown.
    const std::pair<QWidget*, int> columns[] = {{m_nomerix, 0}, {m_master, 1}, {m_ulId, 2},
                                                {m_ul, 3},      {m_dom, 4},    {m_kv, 5}};
    for (const auto& [field, column] : columns) {
        paintText(field, m_font.textColour(column));
        // A combo's text is drawn by its line edit, so the line edit gets the colour too.
        if (auto* c = qobject_cast<QComboBox*>(field))
            paintText(c->lineEdit(), m_font.textColour(column));
    }
    QDialog::showEvent(event);
}

void TFormEdit::BitBtnYesClick() {
    // On failure the operator has seen why; the dialog stays open to correct or cancel. A record
    // changed meanwhile elsewhere is shown as it is stored now.
    const store::Record shown = m_session.record;
    if (m_room.save(m_session, fields()))
        accept();
    else if (m_session.record != shown)
        setFields(m_session.record);
}

void TFormEdit::BitBtnNoClick() {
    reject();
}

void TFormEdit::keyPressEvent(QKeyEvent* event) {
    // Neither Esc nor Enter ends the dialog.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

QWidget* TFormEdit::fieldOf(QObject* watched) const {
    for (QWidget* field : std::initializer_list<QWidget*>{m_nomerix, m_master, m_ulId, m_ul, m_dom, m_kv}) {
        if (watched == field)
            return field;
        if (auto* c = qobject_cast<QComboBox*>(field); c && watched == c->lineEdit())
            return field;
    }
    return nullptr;
}

void TFormEdit::focusNextField(QObject* watched) {
    const QList<QWidget*> order{m_nomerix, m_master, m_ulId, m_ul, m_dom, m_kv};
    const qsizetype at = order.indexOf(fieldOf(watched));
    // Wraps around: from the flat field (index 5) the focus goes to index (5 + 1) % 6, the phone
    // field.
    order[(at + 1) % order.size()]->setFocus(Qt::TabFocusReason);
}

bool TFormEdit::filterKey(QObject* field, QKeyEvent* key) {
    const std::optional<char16_t> typed = typedCharacter(key);
    if (!typed)
        return false;
    const char16_t c = *typed;
    if (c == u'\t')
        return false;                                        // moves the focus, types nothing
    const bool always = c == u'\b' || c == u'\r' || c == 22; // Backspace, Enter, Ctrl+V
    QString message;
    // Digits and the three always-passing codes are accepted in all three filtered fields; house
    // and flat also take '/' and lower-case а to я. Any other control code, such as Ctrl+C (3), is
    // refused in these fields.
    bool accepted = always || isDigit(c);
    if (field == m_nomerix) {
        message = QStringLiteral("Вводите только цифры!");
    } else if (field == m_dom) {
        accepted = accepted || c == u'/' || isRussianLower(c);
        message = QStringLiteral("Вводите только цифры,\r\nлитеры русского алфавита\r\nи символ - \"/\"!");
    } else if (field == m_kv) {
        accepted = accepted || c == u'/' || isRussianLower(c);
        message = QStringLiteral("Вводите только цифры,\r\nлитеры русского алфавита!");
    } else {
        return false;
    }
    if (accepted)
        return false;
    m_room.operatorPort().warn(message, QStringLiteral("Ошибка ввода"));
    // Returning true consumes the press, so the refused character is never typed.
    return true;
}

bool TFormEdit::eventFilter(QObject* watched, QEvent* event) {
    QWidget* field = fieldOf(watched);
    // Events of widgets other than the six fields and the combos' line edits pass through
    // untouched.
    if (!field)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Enter moves to the next field and is consumed here, before filterKey runs, so it never
        // reaches a line edit or the dialog.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            focusNextField(watched);
            return true;
        }
        if (filterKey(field, key))
            return true;
        break;
    }
    case QEvent::FocusIn:
        paintBase(field, kFocusColour);
        if (auto* c = qobject_cast<QComboBox*>(field))
            paintBase(c->lineEdit(), kFocusColour);
        // Every field except the phone switches the keyboard layout on focus; the phone field
        // keeps whichever layout is active.
        if (field != m_nomerix)
            tools::activateKeyboardLayout(QStringLiteral("00000419"));
        break;
    case QEvent::FocusOut:
        paintBase(field, Qt::white);
        if (auto* c = qobject_cast<QComboBox*>(field))
            paintBase(c->lineEdit(), Qt::white);
        break;
    case QEvent::MouseButtonDblClick:
        if (field == m_ul) {
            DBEditULDblClick();
            return true;
        }
        break;
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormEdit::DBEditULDblClick() {
    // The list and the edit text are emptied first, so a failed or empty read leaves an empty
    // street rather than the old value.
    m_ul->clear();
    m_ul->setEditText(QString());
    bool first = true;
    try {
        search::readStreetList(m_qVspom, [this, &first](const QString& street) {
            // Only the first street read becomes the edit text; every street is added to the list.
            if (first)
                m_ul->setEditText(street);
            first = false;
            m_ul->addItem(street);
            // Events are processed after each street, so the window repaints and responds while a
            // long list loads.
            QApplication::processEvents();
        });
    } catch (const store::EngineError& e) {
        // On a read failure the operator sees the engine's message, and the streets read so far
        // stay in the list.
        m_room.operatorPort().error(e.message(), QStringLiteral("Абонтека"));
    }
}

void TFormEdit::PopupMenuCPPopup() {
    // Copy is always offered; paste is offered only when the room holds a copied record, and the
    // icons appear only when m_pictures.inMenus is set.
    m_copyR->setEnabled(true);
    m_pasteR->setEnabled(m_room.copiedRecord().has_value());
    m_copyR->setIcon(m_pictures.inMenus ? m_pictures.copy : QIcon());
    m_pasteR->setIcon(m_pictures.inMenus ? m_pictures.paste : QIcon());
}

void TFormEdit::CopyRClick() {
    // The fields are copied as typed, not in stored form; the room keeps the copy, so it can be
    // pasted into a later editor.
    m_room.setCopiedRecord(fields());
}

void TFormEdit::PasteRClick() {
    // Paste overwrites all six fields; nothing happens when the room holds no copy.
    if (m_room.copiedRecord())
        setFields(*m_room.copiedRecord());
}

} // namespace edit
