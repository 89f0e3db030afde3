/*
 * Builds the subscriber card from one record: a header band with the phone number over a sunken
 * panel of four captioned rows, all at fixed positions in a fixed-size window. The value labels
 * are kept as members so that showEvent can recolour them from the grid's coloured font each time
 * the card appears; keyPressEvent closes the card on a bare Esc.
 */
#include "card_dialog.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>

#include <algorithm>

namespace edit {
namespace {

// A positive pixel size wins, otherwise the point size is used; for example, cardFont(0, 8) gives
// an 8-point font. Every card font is bold.
QFont cardFont(int pixels, int points) {
    QFont f(QStringLiteral("MS Sans Serif"));
    if (pixels > 0)
        f.setPixelSize(pixels);
    else
        f.setPointSize(points);
    f.setBold(true);
    return f;
}

void setTextColour(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

} // namespace

TFormCard::TFormCard(const store::Record& record, const search::ColouredFont& font, QWidget* parent)
    : QDialog(parent)
    , m_font(font) {
    setObjectName(QStringLiteral("FormCard"));
    setWindowTitle(QStringLiteral("Справка-карточка"));
    setFixedSize(419, 173);
    setFocusPolicy(Qt::NoFocus);

    // The header band: a vertical gradient from the active caption colour to white.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("glWizardHeader1"));
    header->setGeometry(0, 0, 419, 45);
    const QColor caption = QApplication::palette().color(QPalette::Active, QPalette::Highlight);
    header->setStyleSheet(
        QStringLiteral("#glWizardHeader1 { background: qlineargradient(x1:0, y1:0, x2:0, y2:1,"
                       " stop:0 %1, stop:1 white); }")
            .arg(caption.name()));
    auto* headerCaption = new QLabel(QStringLiteral("№ телефона:"), header);
    headerCaption->setObjectName(QStringLiteral("HeaderCaption"));
    headerCaption->setFont(cardFont(15, 0));
    headerCaption->move(24, 8);
    headerCaption->adjustSize();
    // Record values are shown as typed, never read as markup.
    m_tel = new QLabel(record.tel, header);
    m_tel->setObjectName(QStringLiteral("LTel"));
    m_tel->setTextFormat(Qt::PlainText);
    m_tel->setFont(cardFont(15, 0));
    m_tel->setAutoFillBackground(true);
    QPalette telPalette = m_tel->palette();
    telPalette.setColor(QPalette::Window, Qt::white);
    m_tel->setPalette(telPalette);
    // The number begins after its caption, whatever width the caption's font gives it.
    m_tel->move(std::max(133, headerCaption->geometry().right() + 6), 8);
    m_tel->adjustSize();

    auto* panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("PSpCard"));
    // The panel fills the 128 pixels below the 45-pixel header.
    panel->setGeometry(0, 45, 419, 173 - 45);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setAutoFillBackground(true);
    QPalette panelPalette = panel->palette();
    panelPalette.setColor(QPalette::Window, QColor(239, 235, 231));
    panel->setPalette(panelPalette);

    const QFont rowFont = cardFont(0, 8);
    // Each caption is right-aligned on x=82 once adjustSize has given its width (a 50-pixel
    // caption starts at 32), and its value starts three pixels to the right, at 85; the value
    // label is returned.
    auto row = [&](const char16_t* captionName, const char16_t* captionText, const char16_t* valueName,
                   const QString& value, int top) {
        auto* c = new QLabel(QString::fromUtf16(captionText), panel);
        c->setObjectName(QString::fromUtf16(captionName));
        c->setFont(rowFont);
        c->adjustSize();
        c->move(82 - c->width(), top);
        auto* v = new QLabel(value, panel);
        v->setObjectName(QString::fromUtf16(valueName));
        v->setTextFormat(Qt::PlainText);
        v->setFont(rowFont);
        v->move(85, top);
        v->adjustSize();
        return v;
    };
    m_abonent = row(u"PodpAbonent", u"Абонент:", u"LAbonent", record.fio, 17);
    // The street row shows the street kind and the street name joined by one space.
    m_ulitsa = row(u"PodpUlitsa", u"Улица:", u"LUlitsa", record.idUl + u' ' + record.ul, 38);
    m_dom = row(u"PodpDom", u"Дом/корп.:", u"LDom", record.dom, 58);
    m_kv = row(u"PodpKv", u"Кв.:", u"LKv", record.kv, 79);
}

// Looks a label up by object name among all of the card's children, captions included; returns
// null when no label has that name.
QLabel* TFormCard::value(const char16_t* name) const {
    return findChild<QLabel*>(QString::fromUtf16(name));
}

void TFormCard::showEvent(QShowEvent* event) {
    // The phone and the subscriber take the colours of columns 0 and 1; street, house and flat all
    // take the colour of column 2.
    const std::pair<QLabel*, int> values[] = {
        {m_tel, 0}, {m_abonent, 1}, {m_ulitsa, 2}, {m_dom, 2}, {m_kv, 2}};
    for (const auto& [label, column] : values)
        setTextColour(label, m_font.textColour(column));
    QDialog::showEvent(event);
}

void TFormCard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
        reject();
    // Accepting every press, Esc included, keeps keys from reaching the parent; Esc with any
    // modifier held is ignored as well.
    event->accept(); // every other key is ignored
}

} // namespace edit
