/*
 * Builds a small keypad frame that starts hidden. Each click fetches the phone field again through
 * a callback: digits and "*" are appended, "<-" removes the last character, and C hands clearing
 * to a second callback. A mouse press grabs the mouse and drags the frame, and a double click
 * emits CalcBarDblClick.
 */
#include "calc_bar.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace app {
namespace {

// Columns step 33 pixels (27-wide buttons, 6-pixel gaps: 6+27+6=39). Rows step 26 (22 high plus
// 4).
constexpr int kDigitWidth = 27;
constexpr int kWideWidth = 42;
constexpr int kHeight = 22;
constexpr int kColumns[] = {6, 39, 72};
constexpr int kRows[] = {6, 32, 58, 84, 110};

} // namespace

CalcBar::CalcBar(std::function<QLineEdit*()> phoneField, std::function<void()> clear, QWidget* parent)
    : QFrame(parent)
    , m_phoneField(std::move(phoneField))
    , m_clear(std::move(clear)) {
    setObjectName(QStringLiteral("CalcBar"));
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    setLineWidth(2);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(222, 222, 222));
    setPalette(p);
    const QString hint = QStringLiteral("Ctrl+LeftMouseBtn - двигать...");
    setToolTip(hint);
    setStatusTip(hint);
    // 105×140 holds the grid: the last column ends at 72+27=99 and the last row at 110+22=132.
    setGeometry(QRect(home(), QSize(105, 140)));
    setCursor(Qt::SizeAllCursor);

    using Handler = void (CalcBar::*)();
    struct Digit {
        QChar digit;
        Handler handler;
    };
    const Digit rows[3][3] = {
        {{u'7', &CalcBar::btnPad7Click}, {u'8', &CalcBar::btnPad8Click}, {u'9', &CalcBar::btnPad9Click}},
        {{u'4', &CalcBar::btnPad4Click}, {u'5', &CalcBar::btnPad5Click}, {u'6', &CalcBar::btnPad6Click}},
        {{u'1', &CalcBar::btnPad1Click}, {u'2', &CalcBar::btnPad2Click}, {u'3', &CalcBar::btnPad3Click}},
    };
    auto digit = [this](QChar d, int x, int y, Handler handler) {
        addButton(QStringLiteral("btnPad") + d, QString(d), QStringLiteral("#") + d, x, y, kDigitWidth,
                  handler);
    };
    // Rows run 7-8-9 down to 1-2-3, as on a numeric keypad.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            digit(rows[r][c].digit, kColumns[c], kRows[r], rows[r][c].handler);
    digit(u'0', kColumns[0], kRows[3], &CalcBar::btnPad0Click);
    addButton(QStringLiteral("btnPadAst"), QStringLiteral("*"), QStringLiteral("Сивол \"*\"."), kColumns[2],
              kRows[3], kDigitWidth, &CalcBar::btnPadAstClick);
    addButton(QStringLiteral("btnPadC"), QStringLiteral("C"), QStringLiteral("Очистить поле ввода."),
              kColumns[0], kRows[4], kWideWidth, &CalcBar::btnPadCClick);
    // x is 72+27-42=57, so the wide "<-" ends at 99, the same right edge as "*".
    addButton(QStringLiteral("btnPadX"), QStringLiteral("<-"), QStringLiteral("Удалить посл. символ."),
              kColumns[2] + kDigitWidth - kWideWidth, kRows[4], kWideWidth, &CalcBar::btnPadXClick);
    hide();
}

QPushButton* CalcBar::addButton(const QString& name, const QString& caption, const QString& hint, int x,
                                int y, int w, void (CalcBar::*handler)()) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(name);
    button->setToolTip(hint);
    button->setStatusTip(hint);
    button->setFlat(false);
    button->setFocusPolicy(Qt::NoFocus); // no focus frame; the phone field keeps the keyboard
    button->setCursor(Qt::ArrowCursor);
    button->setGeometry(x, y, w, kHeight);
    connect(button, &QPushButton::clicked, this, handler);
    return button;
}

// With no field, or with text already kLimit characters long, the character is dropped.
void CalcBar::append(QChar c) {
    QLineEdit* field = m_phoneField ? m_phoneField() : nullptr;
    if (!field || field->text().size() >= kLimit)
        return;
    field->setText(field->text() + c);
}

void CalcBar::btnPadXClick() {
    // chopped() needs n no larger than the length, so an empty text is chopped by 0.
    if (QLineEdit* field = m_phoneField ? m_phoneField() : nullptr)
        field->setText(field->text().chopped(field->text().isEmpty() ? 0 : 1));
}

void CalcBar::btnPadCClick() {
    if (m_clear)
        m_clear();
}

// pointer is in widget coordinates. Moving by its offset from the press point keeps that point
// under the cursor.
void CalcBar::shiftBy(const QPoint& pointer) {
    move(pos() + (pointer - m_pressPoint));
}

void CalcBar::mousePressEvent(QMouseEvent* event) {
    // The grab keeps move events coming when a fast drag leaves the frame.
    grabMouse();
    m_moving = true;
    m_pressPoint = event->position().toPoint();
    event->accept();
}

void CalcBar::mouseMoveEvent(QMouseEvent* event) {
    if (m_moving)
        shiftBy(event->position().toPoint());
    event->accept();
}

void CalcBar::mouseReleaseEvent(QMouseEvent* event) {
    if (m_moving) {
        releaseMouse();
        m_moving = false;
        // The last shift places the frame at the release point.
        shiftBy(event->position().toPoint());
    }
    event->accept();
}

void CalcBar::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    emit CalcBarDblClick();
}

} // namespace app
