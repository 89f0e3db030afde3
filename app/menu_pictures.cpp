#include "menu_pictures.h"

#include "menus.h"

#include <QAction>

#include <array>
#include <utility>

namespace app {
namespace {

// Each index holds the picture chosen for what the commands using it do.
constexpr std::array<const char16_t*, Pictures::kImageListSize> kImageList{
    u"accessories-calculator", // 0: record count
    u"document-new",
    u"process-stop", // 2: remove the filter
    u"document-open",
    u"document-save",
    u"drive-harddisk",          // 5: the database
    u"edit-undo",               // 6: restore from the copy
    u"accessories-text-editor", // 7: change a record
    u"media-floppy",            // 8: backup copy
    u"edit-delete",             // 9: delete
    u"edit-cut",
    u"list-add",   // 11: add a record
    u"user-trash", // 12: delete records
    u"edit-redo",
    u"go-first",
    u"go-previous",
    u"go-next",
    u"go-last",
    u"go-home",
    u"view-refresh", // 19: refresh (grid menu)
    u"go-up",
    u"view-refresh", // 21: refresh
    u"go-down",
    u"document-print",
    u"edit-find",           // 24: search
    u"preferences-system",  // 25: parameters
    u"edit-clear",          // 26: clear the fields
    u"connect_established", // 27: connect
    u"connect_no",          // 28: disconnect
    u"folder",
    u"folder-open",
    u"computer",
    u"printer",
    u"dialog-warning",
    u"dialog-information",       // 34: about
    u"help-browser",             // 35: help
    u"utilities-system-monitor", // 36: system information, search help
    u"system-log-out",           // 37: exit
    u"dialog-error",
    u"emblem-important",
    u"document-properties",
    u"text-x-generic", // 41: text file (import, change table to txt)
    u"document-save",  // 42: export to txt
    u"x-office-spreadsheet-template",
    u"mail-attachment",
    u"emblem-readonly",
    u"format-justify-fill",
    u"package-x-generic", // 47: compact
    u"edit-copy",         // 48: copy to the clipboard
    u"go-jump",           // 49: go to the bookmark
    u"list-remove",       // 50: remove the bookmark
    u"bookmark-new",      // 51: set the bookmark
    u"user-desktop",      // 52: desktop shortcut
    u"network-server",
    u"system-file-manager",
    u"appointment-new",
    u"mail-send-receive",   // 56: export and import
    u"applications-system", // 57: repair
    u"x-office-calendar",
    u"internet-web-browser",
    u"applications-internet", // 60: city map
    u"edit-find-replace",     // 61: filter
    u"view-fullscreen",
    u"address-book-new",
    u"document-properties",    // 64: change the search conditions
    u"window-new",             // 65: repeated numbers
    u"document-print-preview", // 66: preview, simple search
    u"x-office-document",
    u"x-office-address-book", // 68: fill the street list
    u"contact-new",
    u"vcard",                // 70: subscriber card
    u"system-search",        // 71: search by a list
    u"x-office-spreadsheet", // 72: grid view
    u"edit-copy",            // 73: copy the record
    u"edit-paste",           // 74: paste the record
    u"edit-select-all",      // 75: select all
    u"document-print",
    u"document-save-as", // 77: save as
    u"office-calendar",  // 78: change table
    u"emblem-favorite",
};

constexpr std::array<const char16_t*, Pictures::kStripCells> kStrip{
    u"document-save", // 0: OK, save
    u"process-stop",  // 1: cancel, remove the filter
    u"edit-clear",    // 2: clear the field
    u"edit-find",          u"view-refresh",   u"edit-delete",    u"list-add",     u"accessories-text-editor",
    u"system-log-out",     u"document-print",
    u"help-browser", // 10: help
    u"go-first",           u"go-previous",    u"go-next",        u"go-last",      u"edit-copy",
    u"edit-paste",         u"document-open",  u"text-x-generic", u"media-floppy", u"drive-harddisk",
    u"dialog-information", u"dialog-warning", u"user-desktop",   u"bookmark-new", u"go-jump",
    u"edit-find-replace", // 26: apply the filter
};

QIcon load(const char16_t* name) {
    return QIcon(QStringLiteral(":/pictures/") + QString::fromUtf16(name) + QStringLiteral(".png"));
}

// The items that get a picture when pictures are on.
constexpr std::array<std::pair<const char16_t*, int>, 47> kItemPictures{{
    // Команды
    {u"Find", 24},
    {u"Clear", 26},
    {u"RefreshData", 21},
    {u"ppmSelectAll", 75},
    {u"ppmPreview", 66},
    {u"DataChange", 7},
    {u"AddData", 11},
    {u"DelData", 9},
    {u"DEL_Record", 12},
    {u"DEL_Records", 12},
    {u"DEL_All", 12},
    {u"Parametr", 25},
    {u"GridView", 72},
    {u"Base", 5},
    {u"Connect", 27},
    {u"DisConnect", 28},
    {u"StretchDB", 47},
    {u"Repair", 57},
    {u"Backup", 8},
    {u"Repairfromcopy", 6},
    {u"NTIzm", 78},
    {u"NTIzm_Clear", 12},
    {u"NTIzm_ToTxt", 41},
    {u"N3", 56},
    {u"Import", 41},
    {u"txt1", 42},
    {u"ppmSaveSelection", 77},
    {u"MakeLnk", 52},
    {u"ExitApp", 37},
    // Справка
    {u"About", 34},
    {u"Help", 35},
    {u"Sysinfo", 36},
    {u"Vgmap", 60},
    // the grid's menu
    {u"PPMSpeedSpr", 70},
    {u"N5", 19},
    {u"Exsport", 42},
    {u"PopClp", 48},
    {u"GetBookmark", 51},
    {u"GotoBookmark", 49},
    {u"ClearBoormark", 50},
    {u"TelSelRecDel", 12},
    // the phone field's menu
    {u"NewFind", 66},
    {u"FindOnSpis", 71},
    {u"FindPovtor", 65},
    {u"ChUslPoiska", 64},
    {u"NumbOfRec", 0},
    // the street field's menu
    {u"SpisAdressFill", 68},
}};

} // namespace

QIcon Pictures::image(int index) {
    if (index < 0 || index >= kImageListSize)
        return {};
    return load(kImageList[std::size_t(index)]);
}

QIcon Pictures::cell(int cell) {
    if (cell < 0 || cell >= kStripCells)
        return {};
    return load(kStrip[std::size_t(cell)]);
}

QIcon Pictures::programIcon() {
    QIcon icon;
    for (const char16_t* size : {u"16", u"22", u"32", u"48"})
        icon.addFile(QStringLiteral(":/pictures/abonteka-") + QString::fromUtf16(size) +
                     QStringLiteral(".png"));
    return icon;
}

MenuPictures::MenuPictures(const Menus& menus, QObject* parent)
    : QObject(parent)
    , m_menus(menus) {}

bool MenuPictures::on() const {
    return !m_menus.Find->icon().isNull();
}

void MenuPictures::set(bool on) {
    for (const auto& [name, picture] : kItemPictures) {
        if (QAction* action = m_menus[QString::fromUtf16(name)])
            action->setIcon(on ? Pictures::image(picture) : QIcon());
    }
    for (QAction* action : {m_menus.MainMenuPPMBitmapInMenu, m_menus.PPMBitmapInMenu})
        action->setChecked(on);
}

int MenuPictures::pictureOf(const QString& itemName) {
    for (const auto& [name, picture] : kItemPictures)
        if (itemName == QStringView(name))
            return picture;
    return -1;
}

} // namespace app
