#pragma once

#include "edit/edit_commands.h"
#include "search/ui/grid_options.h"

#include <QDialog>
#include <QIcon>

class QAction;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QMenu;
class QPushButton;

namespace store {
class Query;
}

namespace edit {

// The record editor: the six fields of one record, saved through the editing room (which journals
// the change and shows the result again) or dropped. Enter moves to the next field and Esc does
// nothing; only the two buttons end the dialog, and the title-bar close acts as Отмена.
class TFormEdit final : public QDialog {
    Q_OBJECT
public:
    struct Pictures {
        QIcon save;           // cell 0 of the picture strip
        QIcon cancel;         // cell 1
        QIcon copy;           // picture 73 of the image list
        QIcon paste;          // picture 74
        bool inMenus = false; // menu pictures on
    };

    // `qVspom` is the auxiliary query that reads the street list.
    TFormEdit(EditCommands& room, EditSession session, store::Query& qVspom, const search::ColouredFont& font,
              Pictures pictures, QWidget* parent = nullptr);

    const EditSession& session() const { return m_session; }
    // The six texts of the fields in column order.
    store::Record fields() const;
    void setFields(const store::Record& record);

    QMenu* popupMenuCP() const { return m_popup; }

public slots:
    void BitBtnYesClick();
    void BitBtnNoClick();
    void DBEditULDblClick();
    void PopupMenuCPPopup();
    void CopyRClick();
    void PasteRClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // True when the key is refused (and the operator has been told).
    bool filterKey(QObject* field, QKeyEvent* key);
    void focusNextField(QObject* field);
    QWidget* fieldOf(QObject* watched) const;

    EditCommands& m_room;
    EditSession m_session;
    store::Query& m_qVspom;
    search::ColouredFont m_font;
    Pictures m_pictures;

    QGroupBox* m_groupBox = nullptr;
    QLineEdit* m_nomerix = nullptr;
    QLineEdit* m_master = nullptr;
    QComboBox* m_ulId = nullptr;
    QComboBox* m_ul = nullptr;
    QLineEdit* m_dom = nullptr;
    QLineEdit* m_kv = nullptr;
    QPushButton* m_yes = nullptr;
    QPushButton* m_no = nullptr;
    QMenu* m_popup = nullptr;
    QAction* m_copyR = nullptr;
    QAction* m_pasteR = nullptr;
};

} // namespace edit
