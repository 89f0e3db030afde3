#pragma once

#include <QDialog>
#include <QIcon>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;

namespace store {
class OperatorPort;
}

namespace search {

struct SearchState;

// What the phone-list dialog changes in the main window.
struct PhoneListHost {
    SearchState* state = nullptr;
    // Puts a text into the main window's phone field.
    std::function<void(const QString&)> setPhoneText;
    // Emphasises the captions of incremental search again.
    std::function<void()> showIncrementalMode;
    // The program's general error box.
    std::function<void(const QString&)> reportError;
};

// The dialog that builds a phone list by hand: numbers typed (also on its digit pad) and lines of a
// text file picked with check boxes are added to the list line, which "Применить" puts into the
// main window's phone field without its trailing comma.
class TFormSpis final : public QDialog {
    Q_OBJECT
public:
    TFormSpis(store::OperatorPort& port, QString programFolder, PhoneListHost host,
              QWidget* parent = nullptr);

    // Pictures from the main window: the two buttons' and the picture of "Заполнить список", the
    // latter shown only when the main menu shows pictures (a null icon shows none).
    void setButtonIcons(const QIcon& ok, const QIcon& cancel);
    void setFillIcon(const QIcon& icon);

    static constexpr const char16_t* kCaption = u"Создание списка";

public slots:
    void AddTelSpisExecute();
    void AClearFinalExecute();
    void NFillClick();
    void SpisOkClick();
    void SpisCancelClick();
    void ClearClick();
    void btnPad0Click() { padDigit(0); }
    void btnPad1Click() { padDigit(1); }
    void btnPad2Click() { padDigit(2); }
    void btnPad3Click() { padDigit(3); }
    void btnPad4Click() { padDigit(4); }
    void btnPad5Click() { padDigit(5); }
    void btnPad6Click() { padDigit(6); }
    void btnPad7Click() { padDigit(7); }
    void btnPad8Click() { padDigit(8); }
    void btnPad9Click() { padDigit(9); }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    // A numeric-keypad digit that reached the dialog itself presses the pad button of that digit.
    bool FormKeyDown(QKeyEvent* event);
    bool FormKeyUp(QKeyEvent* event);
    QPushButton* padButtonFor(const QKeyEvent* event) const;
    void padDigit(int digit);

    store::OperatorPort& m_port;
    QString m_programFolder;
    PhoneListHost m_host;
    QIcon m_fillIcon;

    QLineEdit* m_editSNomerix = nullptr;
    QLineEdit* m_editSNomerixFinal = nullptr;
    QListWidget* m_checkListBoxFsp = nullptr;
    QMenu* m_popupMenuFsp = nullptr;
    QAction* m_nFill = nullptr;
    QAction* m_addTelSpis = nullptr;
    QAction* m_aClearFinal = nullptr;
    QPushButton* m_spisOk = nullptr;
    QPushButton* m_spisCancel = nullptr;
};

} // namespace search
