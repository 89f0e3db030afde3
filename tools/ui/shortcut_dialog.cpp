/*
 * Builds the launcher maker's dialog and forwards its work to the ShortcutMaker it owns by value.
 * FormCreate lays out six rows at fixed pixel positions, stepping 29 pixels down from y 11, plus
 * an OK/Cancel panel, and installs a focus filter that tints the field being typed in. FormShow
 * runs on every showing and resets the program file, the working folder, the caption and the
 * folder list from the maker, so edits to those fields do not survive hiding and showing the
 * dialog again, while the name and parameters keep theirs. The file and folder buttons ask the
 * maker for a choice; OK passes form() to the maker, and the dialog closes only when the maker
 * reports the launcher written.
 */
#include "shortcut_dialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

#include <initializer_list>
#include <utility>

namespace tools {
namespace {

// The tint of the field with the keyboard focus; eventFilter switches between it and white.
const QColor kFocusColour(247, 243, 235);
// Six rows: a label on the left, the field, and on some rows a small button on the right.
constexpr int kLabelLeft = 8, kFieldLeft = 128, kFieldWidth = 272, kButtonLeft = 404, kRowStep = 29;

// The same text is shown as the tooltip and in a status bar.
void setHint(QWidget* w, const QString& hint) {
    w->setToolTip(hint);
    w->setStatusTip(hint);
}

// autoFillBackground is needed, or the frame would not paint the Window colour it is given.
void setBackground(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, colour);
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void setBase(QWidget* w, const QColor& colour) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, colour);
    p.setColor(QPalette::Button, colour); // a list without an edit paints its face with this
    w->setPalette(p);
}

} // namespace

// showHelp may be empty; ParHelpClick checks it before calling.
TfmMain::TfmMain(ShortcutMaker maker, const DialogGlyphs& glyphs,
                 std::function<void(const QString&)> showHelp, QWidget* parent)
    : QDialog(parent)
    , m_maker(std::move(maker))
    , m_showHelp(std::move(showHelp)) {
    FormCreate(glyphs);
}

void TfmMain::FormCreate(const DialogGlyphs& glyphs) {
    setObjectName(QStringLiteral("fmMain"));
    // FormShow later replaces this title with the maker's caption, which is this same text when
    // the maker has no operating-system kind.
    setWindowTitle(QString::fromUtf16(ShortcutMaker::kFormCaption));
    // A single border with the system menu and the minimise box; the size is fixed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    // The height is the two frames stacked: GrpLink 190 plus Panel1 42.
    setFixedSize(443, 232);

    auto* grpLink = new QFrame(this);
    grpLink->setObjectName(QStringLiteral("GrpLink"));
    grpLink->setFrameStyle(QFrame::Panel | QFrame::Raised);
    grpLink->setGeometry(0, 0, 443, 190);
    setBackground(grpLink, QColor(212, 208, 200));
    auto* panel1 = new QFrame(this);
    panel1->setObjectName(QStringLiteral("Panel1"));
    panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel1->setGeometry(0, 190, 443, 42);
    setBackground(panel1, QColor(222, 222, 222));

    // The fields begin after the widest caption in the font the machine has, and end where they
    // always end, so no caption is cut.
    int widest = 0;
    // Captions are measured in GrpLink's font because their labels inherit it.
    for (const char* caption : {"Название ярлыка", "Имя файла", "Директория ярлыка", "Окно",
                                "Рабочий каталог", "Параметры запуска"})
        widest = std::max(widest, grpLink->fontMetrics().horizontalAdvance(QString::fromUtf8(caption)));
    // Example: a widest caption of 130 px gives fieldLeft = max(128, 8 + 130 + 8) = 146 and
    // narrower = 18, so full-width fields become 254 wide and still end at x 400, four pixels
    // before the button column at 404. A widest caption of 112 px or less leaves fieldLeft at 128.
    const int fieldLeft = std::max(kFieldLeft, kLabelLeft + widest + 8);
    const int narrower = fieldLeft - kFieldLeft;
    // Each label ends four pixels before the fields begin, so the widest caption fits its label.
    auto label = [grpLink, fieldLeft](const char16_t* name, const QString& caption, int row) {
        auto* l = new QLabel(caption, grpLink);
        l->setObjectName(QString::fromUtf16(name));
        l->setGeometry(kLabelLeft, 11 + row * kRowStep, fieldLeft - kLabelLeft - 4, 21);
    };
    // Only fields of the default width are narrowed to keep their right edge; a field given its
    // own width, such as the 140-pixel window list, keeps it and simply starts further right.
    auto place = [grpLink, fieldLeft, narrower](QWidget* w, const char16_t* name, int row,
                                                int width = kFieldWidth) {
        w->setParent(grpLink);
        w->setObjectName(QString::fromUtf16(name));
        w->setGeometry(fieldLeft, 11 + row * kRowStep, width == kFieldWidth ? width - narrower : width, 21);
    };
    // autoDefault is off so that focusing a small button does not make it take over the Enter key
    // from OK.
    auto small = [grpLink](const char16_t* name, const QString& hint, int row) {
        auto* b = new QPushButton(grpLink);
        b->setObjectName(QString::fromUtf16(name));
        setHint(b, hint);
        b->setGeometry(kButtonLeft, 11 + row * kRowStep, 28, 21);
        b->setAutoDefault(false);
        return b;
    };

    label(u"Lb2", QStringLiteral("Название ярлыка"), 0);
    // The field is created without a parent; place() gives it GrpLink as parent.
    m_edLinkName = new QLineEdit(QString::fromUtf16(ShortcutMaker::kDefaultName));
    place(m_edLinkName, u"edLinkName", 0);

    label(u"Lb9", QStringLiteral("Имя файла"), 1);
    m_edTargetFileName = new QLineEdit;
    place(m_edTargetFileName, u"edTargetFileName", 1);
    QPushButton* nameF = small(u"SpBtnNameF", QStringLiteral("Выбрать файл..."), 1);
    nameF->setText(QStringLiteral("..."));
    connect(nameF, &QPushButton::clicked, this, &TfmMain::SpBtnNameFClick);

    label(u"Lb1", QStringLiteral("Директория ярлыка"), 2);
    m_edLinkDirectory = new QComboBox;
    m_edLinkDirectory->setEditable(true);
    // NoInsert keeps typed or chosen folders out of the list itself, so the list holds only the
    // offered folders.
    m_edLinkDirectory->setInsertPolicy(QComboBox::NoInsert);
    place(m_edLinkDirectory, u"edLinkDirectory", 2);
    QPushButton* dir = small(u"SpBtnDir", QStringLiteral("Выбрать директорию..."), 2);
    dir->setText(QStringLiteral("..."));
    connect(dir, &QPushButton::clicked, this, &TfmMain::SpBtnDirClick);

    label(u"Lb7", QStringLiteral("Окно"), 3);
    m_cbRunAs = new QComboBox;
    m_cbRunAs->addItems(ShortcutMaker::runAsChoices());
    m_cbRunAs->setCurrentIndex(0);
    place(m_cbRunAs, u"cbRunAs", 3, 140);

    label(u"Lb4", QStringLiteral("Рабочий каталог"), 4);
    m_edWorkDirectory = new QLineEdit;
    place(m_edWorkDirectory, u"edWorkDirectory", 4);

    label(u"Lb3", QStringLiteral("Параметры запуска "), 5);
    m_edParamString = new QComboBox;
    m_edParamString->setEditable(true);
    m_edParamString->setInsertPolicy(QComboBox::NoInsert);
    QStringList choices = ShortcutMaker::parameterChoices();
    choices.sort(); // the list is a sorted one
    m_edParamString->addItems(choices);
    // This must follow addItems: filling an empty combo makes its first item current, which would
    // otherwise replace the edit text with that item.
    m_edParamString->setEditText(QString::fromUtf16(ShortcutMaker::kDefaultParameters));
    place(m_edParamString, u"edParamString", 5);
    QPushButton* parHelp = small(u"ParHelp", QStringLiteral("Справка по параметрам..."), 5);
    parHelp->setIcon(glyphs.help);
    connect(parHelp, &QPushButton::clicked, this, &TfmMain::ParHelpClick);

    auto* ok = new QPushButton(QStringLiteral("OK"), panel1);
    ok->setObjectName(QStringLiteral("BitBtnOk"));
    ok->setIcon(glyphs.ok);
    ok->setFlat(true);
    ok->setGeometry(264, 8, 82, 26);
    // Enter runs BitBtnOkClick rather than QDialog::accept, so the maker's checks apply to it as
    // well.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &TfmMain::BitBtnOkClick);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), panel1);
    cancel->setObjectName(QStringLiteral("BitBtnCancel"));
    cancel->setIcon(glyphs.cancel);
    cancel->setFlat(true);
    cancel->setGeometry(352, 8, 82, 26);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &TfmMain::BitBtnCancelClick);

    // Every field shows where the typing goes: a warm colour while it has the focus, white after.
    for (QWidget* field :
         {static_cast<QWidget*>(m_edLinkName), static_cast<QWidget*>(m_edTargetFileName),
          static_cast<QWidget*>(m_edLinkDirectory), static_cast<QWidget*>(m_cbRunAs),
          static_cast<QWidget*>(m_edWorkDirectory), static_cast<QWidget*>(m_edParamString)}) {
        // All six fields start white; the filter then handles their focus changes.
        setBase(field, Qt::white);
        field->installEventFilter(this);
    }
    // The name field receives the keyboard focus first.
    m_edLinkName->setFocus();
}

bool TfmMain::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
        if (auto* w = qobject_cast<QWidget*>(watched))
            setBase(w, event->type() == QEvent::FocusIn ? kFocusColour : QColor(Qt::white));
    }
    // The event is passed on to the base filter, so the focus change itself still happens.
    return QDialog::eventFilter(watched, event);
}

void TfmMain::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    FormShow();
}

void TfmMain::FormShow() {
    m_edTargetFileName->setText(m_maker.defaultTarget());
    m_edWorkDirectory->setText(m_maker.defaultWorkDirectory());
    setWindowTitle(m_maker.caption());
    // The offered folders; the folder text itself stays empty.
    m_edLinkDirectory->clear();
    m_edLinkDirectory->addItems(m_maker.offeredFolders());
    // Filling the list makes its first folder current; clearing the index and edit text leaves the
    // folder field empty until the operator picks or types one.
    m_edLinkDirectory->setCurrentIndex(-1);
    m_edLinkDirectory->setEditText(QString());
    // Centred on the screen.
    if (const QScreen* s = screen())
        move(s->availableGeometry().center() - rect().center());
}

// For the editable lists currentText is what the edit shows, typed or chosen; runAs is the window
// list's index starting at 0.
ShortcutForm TfmMain::form() const {
    ShortcutForm f;
    f.linkName = m_edLinkName->text();
    f.targetFileName = m_edTargetFileName->text();
    f.linkDirectory = m_edLinkDirectory->currentText();
    f.runAs = m_cbRunAs->currentIndex();
    f.paramString = m_edParamString->currentText();
    f.workDirectory = m_edWorkDirectory->text();
    return f;
}

void TfmMain::SpBtnNameFClick() {
    // A cancelled choice returns no value and leaves the field as it was.
    if (const std::optional<QString> file = m_maker.chooseTarget())
        m_edTargetFileName->setText(*file);
}

void TfmMain::SpBtnDirClick() {
    // The chosen folder goes into the edit text, so it need not be one of the listed folders.
    if (const std::optional<QString> folder = m_maker.chooseDirectory())
        m_edLinkDirectory->setEditText(*folder);
}

void TfmMain::ParHelpClick() {
    if (m_showHelp)
        m_showHelp(QStringLiteral("param_str"));
}

void TfmMain::BitBtnOkClick() {
    // When the maker refuses or fails to write, the dialog stays open with every field as typed so
    // the operator can correct it.
    if (m_maker.accept(form()))
        accept();
}

void TfmMain::BitBtnCancelClick() {
    reject();
}

} // namespace tools
