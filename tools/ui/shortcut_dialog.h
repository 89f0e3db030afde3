#pragma once

#include "tools/shortcut_maker.h"

#include <QDialog>
#include <QIcon>

#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tools {

// The pictures the dialogs take from the main window's picture strip.
struct DialogGlyphs {
    QIcon ok;     // cell 0
    QIcon cancel; // cell 1
    QIcon help;   // cell 10
};

// The launcher maker's dialog: the name, program, folder, window, working folder and switches of a
// launcher; OK hands them to the ShortcutMaker, which checks and writes them. The dialog stays open
// when it refuses or fails.
class TfmMain final : public QDialog {
    Q_OBJECT
public:
    // showHelp opens the help file at a topic.
    TfmMain(ShortcutMaker maker, const DialogGlyphs& glyphs, std::function<void(const QString&)> showHelp,
            QWidget* parent = nullptr);

    // What the fields hold now.
    ShortcutForm form() const;

public slots:
    void SpBtnNameFClick();
    void SpBtnDirClick();
    void ParHelpClick();
    void BitBtnOkClick();
    void BitBtnCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate(const DialogGlyphs& glyphs);
    void FormShow();

    ShortcutMaker m_maker;
    std::function<void(const QString&)> m_showHelp;
    QLineEdit* m_edLinkName = nullptr;
    QLineEdit* m_edTargetFileName = nullptr;
    QComboBox* m_edLinkDirectory = nullptr;
    QComboBox* m_cbRunAs = nullptr;
    QLineEdit* m_edWorkDirectory = nullptr;
    QComboBox* m_edParamString = nullptr;
};

} // namespace tools
