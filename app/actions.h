#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

class QAction;

namespace app {

// Every item of the window's menus and action list by its name: the table below is the one list
// of names, so a misspelt item in the code is a compile error. Separators are listed too where
// the window shows or hides them.
// clang-format off
#define NOMERIX_ACTIONS(X) \
    X(Find) X(Clear) X(RefreshData) X(ppmSelectAll) X(ppmPreview) X(ComDelim1) X(DataChange) \
    X(AddData) X(DelData) X(DEL_Record) X(DEL_Records) X(DEL_All) X(ComDelim2) X(Parametr) X(EdMode) \
    X(MainMenuPPMBitmapInMenu) X(MainMenuColFont) X(Tray) X(Multiselect) X(N7) X(GridView) X(NHorL) \
    X(NVerL) X(NCalkBar) X(Base) X(Connect) X(DisConnect) X(StretchDB) X(Repair) X(ComDelim4) \
    X(Backup) X(Repairfromcopy) X(ComDelim6) X(NTIzm) X(NTIzm_Clear) X(NTIzm_ToTxt) X(ComDelim3) \
    X(N3) X(Import) X(txt1) X(ppmSaveSelection) X(ComDelim5) X(MakeLnk) X(ExitApp) X(About) X(Help) \
    X(N1) X(Sysinfo) X(N2) X(Vgmap) X(PPMSpeedSpr) X(N5) X(PR1) X(Exsport) X(PopClp) X(PR2) \
    X(PPMEditMode) X(PPMBitmapInMenu) X(ColFont) X(PPMultiS) X(PR3) X(GetBookmark) X(GotoBookmark) \
    X(ClearBoormark) X(PR4) X(TelSelRecDel) X(NewFind) X(FindOnSpis) X(FindPovtor) X(ChUslPoiska) \
    X(PT1) X(NumbOfRec) X(SpisAdressFill) X(TrayExit) X(AFind) X(AClear) X(AUpdate) X(AChange) \
    X(AAdd) X(ADelete) X(AExit) X(AFilter) X(AFilterDel) X(AClear_) X(AHelp)
// clang-format on

struct Actions {
#define NOMERIX_ACTION_MEMBER(name) QAction* name = nullptr;
    NOMERIX_ACTIONS(NOMERIX_ACTION_MEMBER)
#undef NOMERIX_ACTION_MEMBER

    // Takes each member from the items built under its name.
    void bind(const QHash<QString, QAction*>& items);
    // The names that no built item answered (empty when the menus and this list agree).
    QStringList unbound() const;
};

} // namespace app
