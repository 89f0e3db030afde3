/*
 * Builds and runs the phone-list dialog, a fixed-size form laid out in absolute pixels: a field
 * for one number framed by quote labels, a check list of lines loaded from a text file, a digit
 * pad, the list line being built and four buttons. Add appends the typed number and the checked
 * file lines to the list line. Apply hands that line, less its last character, to the host's
 * phone-field setter and accepts. Cancel puts the host back in incremental mode and empties the
 * phone field. Everything outside the dialog is reached through the port and the host callbacks.
 */
#include "phone_list_dialog.h"

#include "search/phone_list_file.h"
#include "search/search_state.h"
#include "store/operator_port.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>

#include <limits>

namespace search {
namespace {

void setHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

} // namespace

TFormSpis::TFormSpis(store::OperatorPort& port, QString programFolder, PhoneListHost host, QWidget* parent)
    : QDialog(parent)
    , m_port(port)
    , m_programFolder(std::move(programFolder))
    , m_host(std::move(host)) {
    // The state and every host callback are used below without null checks, so all must be set;
    // the assert only fires in debug builds.
    Q_ASSERT(m_host.state && m_host.setPhoneText && m_host.showIncrementalMode && m_host.reportError);
    FormCreate();
}

void TFormSpis::FormCreate() {
    setObjectName(QStringLiteral("FormSpis"));
    setWindowTitle(QStringLiteral("Создание списка телефонов..."));
    // A dialog border with the system menu and the minimise box; the size is fixed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // Every geometry below assumes this size: the bottom buttons end at x 310 and the list line
    // spans 8 to 310, an 8-pixel margin on the 318-wide form.
    setFixedSize(318, 171);

    auto label = [this](const char16_t* name, const QString& caption, QRect at) {
        auto* l = new QLabel(caption, this);
        l->setObjectName(QString::fromUtf16(name));
        l->setGeometry(at);
        return l;
    };
    auto button = [this](const char16_t* name, const QString& caption, const QString& hint, QRect at) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromUtf16(name));
        setHint(b, hint);
        b->setGeometry(at);
        // Enter and Esc mean nothing special here: no button is the default one.
        b->setAutoDefault(false);
        b->setDefault(false);
        return b;
    };
    auto boldEdit = [this](const char16_t* name, QRect at) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromUtf16(name));
        setHint(e, QStringLiteral("Введите номер телефона..."));
        QFont f = e->font();
        f.setBold(true);
        e->setFont(f);
        // The fields hold whole lists: no length limit of their own.
        e->setMaxLength(std::numeric_limits<int>::max());
        e->setGeometry(at);
        return e;
    };

    // The number being typed, shown between the quotes it gets in the list line.
    // The labels take the width of their text; the field fills the rest of the row up to the pad.
    const QFontMetrics fm = fontMetrics();
    const QString caption = QStringLiteral("Телефон:");
    const int captionWidth = fm.horizontalAdvance(caption) + 2;
    const int quoteWidth = fm.horizontalAdvance(u'"') + 2;
    const int tailWidth = fm.horizontalAdvance(QStringLiteral("\",")) + 2;
    label(u"fsLabel2", caption, QRect(8, 10, captionWidth, 17));
    const int quoteLeft = 8 + captionWidth + 2;
    label(u"fsLabel3", QStringLiteral("\""), QRect(quoteLeft, 10, quoteWidth, 17));
    const int editLeft = quoteLeft + quoteWidth;
    // The field ends where the closing label plus its width meets x 181, the right edge of the
    // check list (8 + 173), so both rows line up.
    const int editRight = 181 - tailWidth;
    m_editSNomerix = boldEdit(u"EditSNomerix", QRect(editLeft, 8, editRight - editLeft, 21));
    label(u"fsLabel1", QStringLiteral("\","), QRect(editRight + 1, 10, tailWidth, 17));

    // Lines of a loaded file, picked with their check boxes.
    m_checkListBoxFsp = new QListWidget(this);
    m_checkListBoxFsp->setObjectName(QStringLiteral("CheckListBoxFsp"));
    setHint(m_checkListBoxFsp, QStringLiteral("Заполните из txt файла..."));
    m_checkListBoxFsp->setGeometry(8, 34, 173, 70);
    // Uniform item sizes let the list skip measuring each line.
    m_checkListBoxFsp->setUniformItemSizes(true);
    m_popupMenuFsp = new QMenu(this);
    m_popupMenuFsp->setObjectName(QStringLiteral("PopupMenuFsp"));
    m_nFill = m_popupMenuFsp->addAction(QStringLiteral("Заполнить список"));
    m_nFill->setObjectName(QStringLiteral("NFill"));
    m_nFill->setToolTip(QStringLiteral("Данные из txt файла."));
    m_nFill->setStatusTip(QStringLiteral("Данные из txt файла."));
    m_checkListBoxFsp->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a list widget the requested point is in viewport coordinates, so it is mapped from the
    // viewport, not the widget, to the screen.
    connect(m_checkListBoxFsp, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        m_popupMenuFsp->popup(m_checkListBoxFsp->viewport()->mapToGlobal(at));
    });
    connect(m_nFill, &QAction::triggered, this, &TFormSpis::NFillClick);

    // The digit pad, laid out like a calculator: 7 8 9 / 4 5 6 / 1 2 3 / 0 С.
    using Handler = void (TFormSpis::*)();
    // Indexed by digit, so kPad[d] is the click handler of the button showing d.
    static constexpr Handler kPad[10] = {
        &TFormSpis::btnPad0Click, &TFormSpis::btnPad1Click, &TFormSpis::btnPad2Click,
        &TFormSpis::btnPad3Click, &TFormSpis::btnPad4Click, &TFormSpis::btnPad5Click,
        &TFormSpis::btnPad6Click, &TFormSpis::btnPad7Click, &TFormSpis::btnPad8Click,
        &TFormSpis::btnPad9Click,
    };
    const int padLeft = 190, padWidth = 38, padStep = 42, rowHeight = 22, rowStep = 24;
    for (int digit = 0; digit <= 9; ++digit) {
        QRect at;
        if (digit == 0) {
            // Zero spans the first two columns: width padStep + padWidth = 80, at y 8 + 3 * 24 =
            // 80.
            at = QRect(padLeft, 8 + 3 * rowStep, padStep + padWidth, rowHeight);
        } else {
            // Rows count down from the top as digits rise: 7 gives row 2 - 6 / 3 = 0 and column 0,
            // placed at (190, 8); 3 gives row 2 and column 2, placed at (274, 56).
            const int row = 2 - (digit - 1) / 3;
            const int column = (digit - 1) % 3;
            at = QRect(padLeft + column * padStep, 8 + row * rowStep, padWidth, rowHeight);
        }
        const QString d = QString::number(digit);
        // The name is built at run time and set on the next line; padButtonFor finds the button by
        // this btnPadN name.
        QPushButton* b = button(nullptr, d, u'#' + d, at);
        b->setObjectName(QStringLiteral("btnPad") + d);
        connect(b, &QPushButton::clicked, this, kPad[digit]);
    }
    QPushButton* clear = button(u"Clear", QStringLiteral("С"), QStringLiteral("Очистить поле ввода."),
                                QRect(padLeft + 2 * padStep, 8 + 3 * rowStep, padWidth, rowHeight));
    connect(clear, &QPushButton::clicked, this, &TFormSpis::ClearClick);

    // The list line being built.
    m_editSNomerixFinal = boldEdit(u"EditSNomerixFinal", QRect(8, 110, 302, 21));

    m_addTelSpis = new QAction(QStringLiteral("Добавить"), this);
    m_addTelSpis->setObjectName(QStringLiteral("AddTelSpis"));
    m_addTelSpis->setToolTip(QStringLiteral("Добавить в строку."));
    connect(m_addTelSpis, &QAction::triggered, this, &TFormSpis::AddTelSpisExecute);
    m_aClearFinal = new QAction(QStringLiteral("Очистить"), this);
    m_aClearFinal->setObjectName(QStringLiteral("AClearFinal"));
    m_aClearFinal->setToolTip(QStringLiteral("Очистить строку."));
    connect(m_aClearFinal, &QAction::triggered, this, &TFormSpis::AClearFinalExecute);

    const int bottom = 139, height = 25;
    QPushButton* add =
        button(u"BitBtnAdd", m_addTelSpis->text(), m_addTelSpis->toolTip(), QRect(8, bottom, 74, height));
    // The buttons only trigger the actions, which carry the captions, hints and handlers.
    connect(add, &QPushButton::clicked, m_addTelSpis, &QAction::trigger);
    QPushButton* addCl = button(u"BitBtnAddCl", m_aClearFinal->text(), m_aClearFinal->toolTip(),
                                QRect(86, bottom, 74, height));
    connect(addCl, &QPushButton::clicked, m_aClearFinal, &QAction::trigger);
    m_spisOk = button(u"SpisOk", QStringLiteral("Применить"), QStringLiteral("Сформировать список."),
                      QRect(164, bottom, 76, height));
    connect(m_spisOk, &QPushButton::clicked, this, &TFormSpis::SpisOkClick);
    m_spisCancel = button(u"SpisCancel", QStringLiteral("Отмена"), QStringLiteral("Отмена."),
                          QRect(244, bottom, 66, height));
    connect(m_spisCancel, &QPushButton::clicked, this, &TFormSpis::SpisCancelClick);

    m_editSNomerix->setFocus();
}

void TFormSpis::setButtonIcons(const QIcon& ok, const QIcon& cancel) {
    m_spisOk->setIcon(ok);
    m_spisCancel->setIcon(cancel);
}

void TFormSpis::setFillIcon(const QIcon& icon) {
    // The icon is only stored here; FormShow puts it on the menu item each time the dialog is
    // shown.
    m_fillIcon = icon;
}

void TFormSpis::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TFormSpis::FormShow() {
    m_nFill->setIcon(m_fillIcon);
    // Centred on the screen.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

void TFormSpis::AddTelSpisExecute() {
    const QString number = m_editSNomerix->text();
    const bool typed = !number.isEmpty();
    const bool lines = m_checkListBoxFsp->count() > 0;
    // The warning needs both sources empty; a typed number alone, or file lines alone, is enough
    // to go on.
    if (!typed && !lines) {
        m_port.warn(QStringLiteral("Нечего добавлять, введите номер!"), QString::fromUtf16(kCaption));
        return;
    }
    // The typed number is added, in double quotes, before the file lines are looked at, so it
    // stays added even when the check below warns.
    if (typed) {
        m_editSNomerixFinal->setText(m_editSNomerixFinal->text() + quotedEntry(number, u'"'));
        m_editSNomerix->clear();
    }
    if (!lines)
        return;
    // Checked lines are gathered apart, in single quotes, and added only if at least one is
    // checked.
    QString checked;
    bool any = false;
    for (int i = 0; i < m_checkListBoxFsp->count(); ++i) {
        const QListWidgetItem* item = m_checkListBoxFsp->item(i);
        if (item->checkState() != Qt::Checked)
            continue;
        checked += quotedEntry(item->text(), u'\'');
        any = true;
    }
    if (!any) {
        m_port.warn(QStringLiteral("Вы не выбрали телефоны в списке!"), QString::fromUtf16(kCaption));
        return;
    }
    m_editSNomerixFinal->setText(m_editSNomerixFinal->text() + checked);
    // Emptying the check list keeps the same lines from being added twice; loading the file again
    // brings them back.
    m_checkListBoxFsp->clear();
}

void TFormSpis::AClearFinalExecute() {
    m_editSNomerixFinal->clear();
}

void TFormSpis::NFillClick() {
    const std::optional<QString> path = m_port.openFile(phoneListFileDialog(m_programFolder));
    if (!path)
        return;
    QString error;
    const std::optional<QStringList> lines = readPhoneListFile(*path, &error);
    if (!lines) {
        m_host.reportError(error);
        return;
    }
    m_checkListBoxFsp->clear();
    for (const QString& line : *lines) {
        auto* item = new QListWidgetItem(line);
        // Each line gets its own check box, unchecked, which AddTelSpisExecute reads.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        m_checkListBoxFsp->addItem(item);
    }
    // The whole file also goes into the phone field at once, before any Add or Apply.
    m_host.setPhoneText(phoneListText(*lines));
}

void TFormSpis::SpisOkClick() {
    QString list = m_editSNomerixFinal->text();
    // An empty list keeps the dialog open after the warning.
    if (list.isEmpty()) {
        m_port.warn(QStringLiteral("Список не сформирован, сформируйте!"), QString::fromUtf16(kCaption));
        return;
    }
    // The comma after the last entry is dropped.
    list.chop(1);
    m_host.setPhoneText(list);
    accept();
}

void TFormSpis::SpisCancelClick() {
    m_host.state->incremental = true;
    m_host.state->listMode = false;
    m_host.showIncrementalMode();
    // With incremental search on again, emptying a filled phone field searches the other fields.
    m_host.setPhoneText(QString());
    reject();
}

void TFormSpis::ClearClick() {
    m_editSNomerix->clear();
}

void TFormSpis::padDigit(int digit) {
    // The digit goes at the end of the number being typed, not at the cursor.
    m_editSNomerix->setText(m_editSNomerix->text() + QString::number(digit));
}

QPushButton* TFormSpis::padButtonFor(const QKeyEvent* event) const {
    // Only keys from the numeric keypad count; the same digits on the main keyboard return null
    // and go on to the normal handling.
    if (!(event->modifiers() & Qt::KeypadModifier) || event->key() < Qt::Key_0 || event->key() > Qt::Key_9)
        return nullptr;
    return findChild<QPushButton*>(QStringLiteral("btnPad") + QString::number(event->key() - Qt::Key_0));
}

bool TFormSpis::FormKeyDown(QKeyEvent* event) {
    QPushButton* b = padButtonFor(event);
    if (!b)
        return false;
    // Focus moves to the pad button and it is shown pressed; the key release in FormKeyUp shows it
    // up again.
    b->setFocus();
    b->setDown(true);
    return true;
}

bool TFormSpis::FormKeyUp(QKeyEvent* event) {
    QPushButton* b = padButtonFor(event);
    if (!b)
        return false;
    b->setDown(false);
    return true;
}

void TFormSpis::keyPressEvent(QKeyEvent* event) {
    if (FormKeyDown(event)) {
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // No cancel and no default button: the keys neither close nor apply.
        event->ignore();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

void TFormSpis::keyReleaseEvent(QKeyEvent* event) {
    if (FormKeyUp(event)) {
        event->accept();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

} // namespace search
