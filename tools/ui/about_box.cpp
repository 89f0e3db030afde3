/*
 * Builds the About box in code with fixed pixel geometry: a raised frame filling the dialog, two
 * overlapping program pictures, a bold centred version label, a description panel under a
 * separator line, two memory lines and an OK button. The helpers create each child with the given
 * parent, so Qt deletes them with the dialog. The texts come from the callback supplied at
 * construction; it is called in each showEvent through FormShow, so the memory figures and version
 * are current at every showing, and the box is then centred on its screen.
 */
#include "about_box.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include <utility>

namespace tools {
namespace {

// Frames take their placement in parent coordinates; NoFrame panels serve only to group and
// position their children.
QFrame* panel(const char16_t* name, QWidget* parent, QRect at, int style) {
    auto* p = new QFrame(parent);
    p->setObjectName(QString::fromUtf16(name));
    p->setFrameStyle(style);
    p->setGeometry(at);
    return p;
}

QLabel* picture(const char16_t* name, const QIcon& icon, QWidget* parent, QRect at) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromUtf16(name));
    l->setGeometry(at);
    // The largest picture the icon holds, scaled to the place: an icon never grows by itself.
    QSize largest;
    // Picks the widest size the icon lists; an icon listing none is asked for a pixmap at the
    // place's own size.
    for (const QSize& size : icon.availableSizes())
        largest = size.width() > largest.width() ? size : largest;
    const QPixmap pixmap = icon.pixmap(largest.isValid() ? largest : at.size());
    // A null pixmap leaves the label empty rather than drawing anything.
    if (!pixmap.isNull())
        l->setPixmap(pixmap.scaled(at.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // The transparent background lets overlapping pictures both show: ProgramIcon covers x 7–55, y
    // 11–59 and Image2 at x 44–76, y 27–59 lies over its lower-right corner.
    l->setAttribute(Qt::WA_TranslucentBackground);
    return l;
}

QFont boldFont(const QFont& base, int points) {
    QFont f = base;
    f.setBold(true);
    f.setPointSize(points);
    return f;
}

} // namespace

// Only the layout is built here; the texts callback is not called until the box is shown.
TAboutBox::TAboutBox(std::function<AboutTexts()> texts, const AboutPictures& pictures, QWidget* parent)
    : QDialog(parent)
    , m_texts(std::move(texts)) {
    FormCreate(pictures);
}

void TAboutBox::FormCreate(const AboutPictures& pictures) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    // The size must be fixed before panel1 takes rect(), so the raised frame covers exactly 331 x
    // 179.
    setFixedSize(331, 179);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(222, 222, 222));
    setPalette(p);
    setAutoFillBackground(true);

    QFrame* panel1 = panel(u"Panel1", this, rect(), QFrame::Panel | QFrame::Raised);
    picture(u"ProgramIcon", pictures.program, panel1, QRect(7, 11, 48, 48));
    picture(u"Image2", pictures.small, panel1, QRect(44, 27, 32, 32));

    // The version label fills panel3, so its centred text stays centred in that 222 x 48 area
    // whatever its length.
    QFrame* panel3 = panel(u"Panel3", panel1, QRect(103, 10, 222, 48), QFrame::NoFrame);
    m_labelVer = new QLabel(panel3);
    m_labelVer->setObjectName(QStringLiteral("LabelVer"));
    m_labelVer->setAlignment(Qt::AlignCenter);
    m_labelVer->setFont(boldFont(font(), 10));
    m_labelVer->setGeometry(panel3->rect());

    QFrame* panel2 = panel(u"Panel2", panel1, QRect(4, 62, 322, 63), QFrame::NoFrame);
    // A two-pixel sunken line at the top of panel2; the description label starts at y 2, just
    // below it.
    panel(u"PanelRazd", panel2, QRect(0, 0, 322, 2), QFrame::HLine | QFrame::Sunken);
    auto* comment =
        new QLabel(QStringLiteral("Абонтека г.Вельграда\n") + QString::fromUtf16(kPlatformLine), panel2);
    comment->setObjectName(QStringLiteral("Labelcomment"));
    comment->setAlignment(Qt::AlignCenter);
    comment->setFont(boldFont(font(), 9));
    comment->setGeometry(0, 2, 322, 61);

    // The memory lines grow to the right from their left edge.
    m_labelTm = new QLabel(panel1);
    m_labelTm->setObjectName(QStringLiteral("LabelTm"));
    // The memory labels are only positioned here; FormShow sizes them with adjustSize once their
    // text is known.
    m_labelTm->move(15, 142);
    m_labelAvm = new QLabel(panel1);
    m_labelAvm->setObjectName(QStringLiteral("LabelAvm"));
    m_labelAvm->move(15, 158);

    auto* ok = new QPushButton(QStringLiteral("OK"), panel1);
    ok->setObjectName(QStringLiteral("fsBitBtnOk"));
    ok->setIcon(pictures.ok);
    ok->setFlat(true);
    ok->setGeometry(242, 148, 79, 24);
    // As the default button, Enter presses OK, which closes the box through QDialog::accept.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutBox::showEvent(QShowEvent* event) {
    // The base handling runs first, then the texts are read and placed.
    QDialog::showEvent(event);
    FormShow();
}

void TAboutBox::FormShow() {
    const AboutTexts texts = m_texts();
    m_labelTm->setText(texts.totalMemory);
    m_labelTm->adjustSize();
    m_labelAvm->setText(texts.availableMemory);
    m_labelAvm->adjustSize();
    m_labelVer->setText(texts.version);
    // Puts the box's centre on the centre of the screen's available area, e.g. a 1920 x 1040 area
    // centred at (959, 519) minus the rect centre (165, 89) moves the box to (794, 430).
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

} // namespace tools
