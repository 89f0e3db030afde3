#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QAction;

namespace app {

struct Menus;

// The window's pictures: the image list that feeds menus, actions and the tray menu, and the
// picture strip of equal cells that feeds the small buttons and the dialogs' buttons. Both are
// compiled into the program from the Tango icon theme (public domain).
class Pictures final {
public:
    static constexpr int kImageListSize = 80;
    static constexpr int kStripCells = 27;

    // Picture `index` of the image list; a null icon outside it.
    static QIcon image(int index);
    // Cell `cell` of the picture strip; a null icon outside it.
    static QIcon cell(int cell);
    // The program's own icon (window, tray).
    static QIcon programIcon();
};

// Pictures in menus: the program starts without them and one toggle switches every picture of
// the main menu and of the context menus on or off together. Items with a check mark never get
// one. Whether pictures are on is read from the item Find.
class MenuPictures final : public QObject {
    Q_OBJECT
public:
    MenuPictures(const Menus& menus, QObject* parent);

    bool on() const;
    // Gives every item of the table its picture, or takes them all away; checks or unchecks both
    // "Рисунки в меню" items to match.
    void set(bool on);
    void toggle() { set(!on()); }

    // The picture an item gets when pictures are on; -1 for none.
    static int pictureOf(const QString& itemName);

private:
    const Menus& m_menus;
};

} // namespace app
