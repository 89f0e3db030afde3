/*
 * Builds the window's menus from nested Item tables. buildMenu makes a QMenu owned by the owner
 * widget, and addItems walks its Items depth first, turning each into a separator, a submenu or a
 * leaf action, giving it its name, hint and flag state, and recording it in Menus::items under its
 * name. buildMenus fills the two main menus, the four context menus and the button action list,
 * whose pictures come from Pictures::image. It adds the main menus' own actions to the table by
 * hand, hands the finished table to bind and puts the main menus on the bar when one is given.
 */
#include "menus.h"

#include "menu_pictures.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <initializer_list>

namespace app {
namespace {

// Bit flags combined with | in an Item; each bit is read on its own in addItems, and Checked also
// makes an item checkable.
enum Flag { None = 0, Disabled = 1, Hidden = 2, Checkable = 4, Checked = 8 };

// One row of a menu table; the defaults let a row give only a name and caption, or only a name and
// nullptr for a separator.
struct Item {
    const char16_t* name;
    const char16_t* caption; // nullptr: a separator
    const char16_t* hint = u"";
    const char16_t* shortcut = u"";
    int flags = None;
    // A non-empty list makes the row a submenu whose children are built recursively; a submenu's
    // own shortcut is ignored.
    std::initializer_list<Item> children = {};
};

// Builds one row into `menu` and returns the action that stands for it: the separator, the
// submenu's menuAction or the new leaf action.
QAction* addItems(QMenu* menu, const Item& item, Menus& menus, QWidget* owner) {
    QAction* action = nullptr;
    if (!item.caption) {
        action = menu->addSeparator();
    } else if (item.children.size() > 0) {
        QMenu* sub = menu->addMenu(QString::fromUtf16(item.caption));
        sub->setObjectName(QString::fromUtf16(item.name));
        action = sub->menuAction();
        for (const Item& child : item.children)
            addItems(sub, child, menus, owner);
    } else {
        // The leaf action is parented to `owner`, not to the menu, so it lives as long as the
        // window, not the menu.
        action = new QAction(QString::fromUtf16(item.caption), owner);
        menu->addAction(action);
        const QString shortcut = QString::fromUtf16(item.shortcut);
        // An empty shortcut text leaves the action with no shortcut; otherwise the text is parsed
        // in portable form ("Ctrl+Del").
        if (!shortcut.isEmpty())
            action->setShortcut(QKeySequence(shortcut));
    }
    // Applied to every kind of row, so separators also get a name, empty tips and a place in the
    // table.
    action->setObjectName(QString::fromUtf16(item.name));
    action->setStatusTip(QString::fromUtf16(item.hint));
    action->setToolTip(QString::fromUtf16(item.hint));
    // Worked example: NHorL has flags 8 (Checked), so checkable is (8 & 12) != 0, true, and it
    // starts checked; DelData has flags 1 (Disabled), so it is neither checkable nor checked,
    // starts disabled and stays visible since (1 & 2) == 0.
    action->setCheckable((item.flags & (Checkable | Checked)) != 0);
    action->setChecked((item.flags & Checked) != 0);
    action->setEnabled((item.flags & Disabled) == 0);
    action->setVisible((item.flags & Hidden) == 0);
    // QHash::insert replaces an earlier action under the same name, so each name must be unique
    // across all menus and the action list or the later one hides the earlier.
    menus.items.insert(action->objectName(), action);
    return action;
}

// Items are added in table order, which is the order shown; the menu itself is not put into the
// name table.
QMenu* buildMenu(const QString& name, const QString& title, std::initializer_list<Item> items, Menus& menus,
                 QWidget* owner) {
    auto* menu = new QMenu(title, owner);
    menu->setObjectName(name);
    for (const Item& item : items)
        addItems(menu, item, menus, owner);
    return menu;
}

} // namespace

// The same text goes to both tips, as addItems does for table rows.
void setHint(QAction* action, const QString& hint) {
    action->setStatusTip(hint);
    action->setToolTip(hint);
}

// `bar` may be null: every menu and action is still built and named, only the two main menus are
// not placed on a bar.
Menus buildMenus(QMenuBar* bar, QWidget* owner) {
    Menus m;
    m.commands = buildMenu(
        QStringLiteral("Commands"), QStringLiteral("Команды"),
        {
            {u"Find", u"Поиск", u"Выполнить поиск. \"Enter\"", u"Enter"},
            {u"Clear", u"Очистить", u"Очистить поля ввода. \"Esc\"", u"Esc"},
            {u"RefreshData", u"Обновить", u"Обновить. \"Ctrl+R\"", u"Ctrl+R"},
            {u"ppmSelectAll", u"Выделить все", u"Выделить все. \"Ctrl+A\"", u"Ctrl+A", Disabled},
            {u"ppmPreview", u"Просмотр", u"Просмотр. \"Ctrl+V\"", u"Ctrl+V", Disabled},
            {u"ComDelim1", nullptr},
            {u"DataChange", u"Изменить", u"Изменить запись. \"Ctrl+E\"", u"Ctrl+E", Disabled},
            {u"AddData", u"Добавить", u"Добавить запись. \"Ctrl+I\"", u"Ctrl+I", Disabled},
            {u"DelData",
             u"Удалить",
             u"Удаление записей...",
             u"",
             Disabled,
             {{u"DEL_Record", u"Удалить запись", u"Удалить запись. \"Ctrl+D\"", u"Ctrl+D"},
              {u"DEL_Records", u"Удалить выбранные записи", u"Удалить выбранные. \"Ctrl+Del\"", u"Ctrl+Del"},
              {u"DEL_All", u"Удалить все...", u"Очистить таблицу."}}},
            {u"ComDelim2", nullptr},
            {u"Parametr",
             u"Параметры",
             u"",
             u"",
             None,
             {{u"EdMode", u"Режим редактирования", u"Вкл./Выкл. режим редактир. \"Ctrl+Z\"", u"Ctrl+Z",
               Checkable},
              {u"MainMenuPPMBitmapInMenu", u"Рисунки в меню", u"Вкл./Выкл. рис. в меню. \"Ctrl+P\"",
               u"Ctrl+P", Checkable},
              {u"MainMenuColFont", u"Цветной шрифт", u"Цветной шрифт данных. \"Ctrl+O\"", u"Ctrl+O",
               Checkable},
              {u"Tray", u"Поместить в Tray", u"Поместить в Tray. \"Ctrl+F2\"", u"Ctrl+F2", Checkable},
              {u"Multiselect", u"Разрешить выделение", u"Разрешить выделение. \"Ctrl+N\"", u"Ctrl+N",
               Checkable},
              {u"N7", nullptr},
              {u"GridView",
               u"Вид...",
               u"",
               u"",
               None,
               {{u"NHorL", u"Горизонтальные линии", u"Вкл./Выкл. гор. линии.", u"Ctrl+F11", Checked},
                {u"NVerL", u"Вертикальные линии", u"Вкл./Выкл. верт. линии.", u"Ctrl+F12", Checked},
                {u"NCalkBar", u"Цифровая панель", u"", u"Shift+F11", Checkable}}}}},
            {u"Base",
             u"База данных",
             u"",
             u"",
             None,
             {{u"Connect", u"Подключить базу", u"Подключить базу. \"Ctrl+K\"", u"Ctrl+K"},
              {u"DisConnect", u"Отключить базу", u"Отключить базу. \"Ctrl+L\"", u"Ctrl+L"},
              {u"StretchDB", u"Сжать базу", u"Сжать базу.  \"Ctrl+F3\"", u"Ctrl+F3", Hidden},
              {u"Repair", u"Восстановить", u"Восстановить базу.  \"Ctrl+F4\"", u"Ctrl+F4", Hidden},
              {u"ComDelim4", nullptr},
              {u"Backup", u"Резервная копия", u"Резервная копия.  \"Ctrl+F5\"", u"Ctrl+F5"},
              {u"Repairfromcopy", u"Восстановить из копии", u"Восстановить из копии.  \"Ctrl+F6\"",
               u"Ctrl+F6"},
              {u"ComDelim6", nullptr},
              {u"NTIzm",
               u"Таблица изменений",
               u"",
               u"",
               None,
               {{u"NTIzm_Clear", u"Очистить", u"Удалить все записи."},
                {u"NTIzm_ToTxt", u"Сохранить в txt", u"Экспорт в txt."}}}}},
            {u"ComDelim3", nullptr},
            {u"N3",
             u"Экспорт/импорт",
             u"",
             u"",
             None,
             {{u"Import", u"Импорт из  txt файла", u"Импорт из  txt файла.  \"Ctrl+F7\"", u"Ctrl+F7",
               Disabled},
              {u"txt1", u"Экспорт в txt файл", u"Экспорт в txt файл. \"Ctrl+F1\"", u"Ctrl+F1"},
              {u"ppmSaveSelection", u"Сохранить как...", u"Сохранить как... \"Ctrl+S\"", u"Ctrl+S",
               Disabled}}},
            {u"ComDelim5", nullptr},
            {u"MakeLnk", u"Создать ярлык", u"Создать ярлык. \"Alt+F3\"", u"Alt+F3"},
            {u"ExitApp", u"Выход", u"Выйти из программы. \"Alt+F4\"", u"Alt+F4"},
        },
        m, owner);
    // buildMenu does not record a top menu's own action, so the two main menus are added to the
    // table here by name.
    m.items.insert(QStringLiteral("Commands"), m.commands->menuAction());
    m.commands->menuAction()->setStatusTip(QStringLiteral("Параметры..."));

    m.others =
        buildMenu(QStringLiteral("Others"), QStringLiteral("Справка"),
                  {
                      {u"About", u"О программе", u"О программе. \"Ctrl+H\"", u"Ctrl+H"},
                      {u"Help", u"Помощь", u"Помощь. \"F1\"", u"F1"},
                      {u"N1", nullptr},
                      {u"Sysinfo", u"Системная информация", u"Сист. информация. \"Ctrl+Y\"", u"Ctrl+Y"},
                      {u"N2", nullptr, u"", u"", Hidden},
                      {u"Vgmap", u"Карта г.Вельграда", u"Карта г.Вельграда", u"", Hidden},
                  },
                  m, owner);
    m.items.insert(QStringLiteral("Others"), m.others->menuAction());

    // The context menus get no title; they are opened by popup, not from the bar, and are never
    // added to it.
    m.popupRight = buildMenu(
        QStringLiteral("PopupMenuRight"), QString(),
        {
            {u"PPMSpeedSpr", u"Быстрая справка", u"Карточка абонента.", u"F3"},
            {u"N5", u"Обновить", u"", u"", Hidden},
            {u"PR1", nullptr},
            {u"Exsport", u"Экспорт в TXT", u"Сохранить в TXT.", u"Ctrl+F1"},
            {u"PopClp", u"Копировать в Clipboard", u"", u"F5"},
            {u"PR2", nullptr},
            {u"PPMEditMode", u"Режим редактирования", u"Вкл./Выкл. режим редактир.", u"Ctrl+Z", Checkable},
            {u"PPMBitmapInMenu", u"Рисунки в меню", u"", u"Ctrl+P", Checkable},
            {u"ColFont", u"Цветной шрифт", u"", u"Ctrl+O", Checkable},
            {u"PPMultiS", u"Режим выделения", u"Разрешить выделение.", u"Ctrl+N", Checkable},
            {u"PR3", nullptr},
            {u"GetBookmark", u"Определить закладку", u"Определить закладку."},
            {u"GotoBookmark", u"Перейти к закладке", u"Перейти к закладке."},
            {u"ClearBoormark", u"Удалить закладку", u"Удалить закладку."},
            {u"PR4", nullptr},
            {u"TelSelRecDel", u"Удалить выбранные записи", u"", u"Ctrl+Del", Hidden},
        },
        m, owner);
    m.popupTel = buildMenu(QStringLiteral("PopupMenuTel"), QString(),
                           {
                               {u"NewFind", u"Простой поиск", u"", u"Alt+N"},
                               {u"FindOnSpis", u"Поиск по списку...", u"", u"Alt+S"},
                               {u"FindPovtor", u"Найти повторы телефонов", u"", u"Alt+P"},
                               {u"ChUslPoiska", u"Изменить условия поиска"},
                               {u"PT1", nullptr},
                               {u"NumbOfRec", u"Всего записей..."},
                           },
                           m, owner);
    m.popupAdres = buildMenu(QStringLiteral("PopupMenuAdresFill"), QString(),
                             {{u"SpisAdressFill", u"Заполнить список..."}}, m, owner);
    // Its item TrayExit is named apart from ExitApp, so both live in the table at once.
    m.popupTray =
        buildMenu(QStringLiteral("RxPopupMenuTray"), QString(), {{u"TrayExit", u"Выход"}}, m, owner);

    // The action list: the commands of the buttons, with their pictures.
    struct ActionDef {
        const char16_t* name;
        const char16_t* caption;
        const char16_t* hint;
        int picture;
    };
    // Each action is owned by `owner` and reaches the table by its name like the menu items; four
    // have an empty caption and carry only their picture and hint.
    for (const ActionDef& d : {
             ActionDef{u"AFind", u"Поиск", u"Выполнить поиск.", 24},
             ActionDef{u"AClear", u"Очистить", u"Очистить поля ввода.", 26},
             ActionDef{u"AUpdate", u"Обновить", u"Обновить данные.", 21},
             ActionDef{u"AChange", u"Изменить", u"Изменить запись.", 7},
             ActionDef{u"AAdd", u"Добавить", u"Добавить новую запись.", 11},
             ActionDef{u"ADelete", u"Удалить", u"Удалить запись.", 9},
             ActionDef{u"AExit", u"Выйти", u"Выйти из программы.", 37},
             ActionDef{u"AFilter", u"", u"Применить фильтр.", 61},
             ActionDef{u"AFilterDel", u"", u"Удалить фильтр.", 2},
             ActionDef{u"AClear_", u"", u"Очистить поле ввода.", 26},
             ActionDef{u"AHelp", u"", u"Помощь по поиску.", 36},
         }) {
        // Worked example: AFind asks for picture 24 of the image list; an index outside the list
        // would give a null icon.
        auto* action = new QAction(Pictures::image(d.picture), QString::fromUtf16(d.caption), owner);
        action->setObjectName(QString::fromUtf16(d.name));
        setHint(action, QString::fromUtf16(d.hint));
        m.items.insert(action->objectName(), action);
    }
    // Called once every menu item, both main menus' actions and the action list are in the table.
    m.bind(m.items);

    // Only the two main menus go on the bar; the context and tray menus are left for the caller to
    // show.
    if (bar) {
        bar->addMenu(m.commands);
        bar->addMenu(m.others);
    }
    return m;
}

} // namespace app
