/*
 * Saves parts of the main window's state to a configuration file and loads them back into it.
 * OnInitDialog fixes the file path once in path_, and ShowFileState keeps the state line and the
 * load button in step with that file after every save and every failed load. Saving reads the
 * folder choices and thread count from the main dialog and passes them to BuildConfigText. Loading
 * pushes each section that LoadConfigFile returned back through the main dialog's own setters.
 * Both handlers do nothing when the application's main window is not a CTessavanDlg.
 */
#include "app/ConfigDlg.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include "app/Resource.h"
#include "app/TessavanDlg.h"
#include "platform/core/Files.h"
#include "platform/core/Numbers.h"
#include "platform/core/UserDialogs.h"
#include "settings/ConfigFile.h"
#include "settings/ProcessSetting.h"

namespace {

const DialogTemplate kConfigTemplate = {
    IDD_CONFIG_DIALOG,
    L"配置",
    200,
    120,
    {
        {IDC_LOAD_GROUP, Ctl::GroupBox, L"载入", 7, 5, 186, 46},
        {IDC_CONFIG_STATE, Ctl::Static, L"当前没有配置文件", 15, 20, 100, 10},
        {IDC_LOAD_CONFIG, Ctl::Button, L"载入当前配置", 120, 17, 65, 16},
        {IDC_SAVE_GROUP, Ctl::GroupBox, L"保存", 7, 57, 186, 56},
        {IDC_SAVE_FOLDERS, Ctl::CheckBox, L"文件目录选择", 15, 72, 62, 10},
        {IDC_SAVE_SETTINGS, Ctl::CheckBox, L"设置", 15, 90, 32, 10},
        {IDC_SAVE_CONFIG, Ctl::Button, L"保存配置", 120, 80, 65, 16},
    },
};

}  // namespace

// The button handlers are bound before the dialog exists; they rely on path_, which OnInitDialog
// sets.
CConfigDlg::CConfigDlg() : CDialog(kConfigTemplate) {
    MapCommand(IDC_LOAD_CONFIG, BN_CLICKED, [this] { OnLoadConfig(); });
    MapCommand(IDC_SAVE_CONFIG, BN_CLICKED, [this] { OnSaveConfig(); });
}

// Null when the main window is some other dialog type; each caller then returns without doing
// anything.
CTessavanDlg* CConfigDlg::MainDialog() { return dynamic_cast<CTessavanDlg*>(AfxGetMainWnd()); }

bool CConfigDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    if (QWidget* window = Widget() ? Widget()->window() : nullptr)
        window->setWindowIcon(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    path_ = ConfigFilePath();
    ShowFileState();
    // Both save sections start checked each time the dialog opens, whatever was chosen the last
    // time.
    CheckDlgButton(IDC_SAVE_FOLDERS, BST_CHECKED);
    CheckDlgButton(IDC_SAVE_SETTINGS, BST_CHECKED);
    return true;
}

void CConfigDlg::ShowFileState() {
    // A folder of that name counts as the file: loading it then does nothing.
    const bool exists = !path_.empty() && files::Exists(path_);
    SetDlgItemText(IDC_CONFIG_STATE, exists ? L"*当前有配置文件*" : L"没有配置文件");
    if (CWnd* load = GetDlgItem(IDC_LOAD_CONFIG)) load->EnableWindow(exists);
}

void CConfigDlg::OnSaveConfig() {
    const bool folders = IsDlgButtonChecked(IDC_SAVE_FOLDERS) == BST_CHECKED;
    const bool settings = IsDlgButtonChecked(IDC_SAVE_SETTINGS) == BST_CHECKED;
    // Refusing here means a saved file always holds at least one of the two sections.
    if (!folders && !settings) {
        MessageBox(L"保存至少要选中一项.", kDefaultCaption, MB_OK);
        return;
    }
    CTessavanDlg* main = MainDialog();
    if (!main) return;

    ConfigFolders state;
    state.saveToNewFolder = main->SaveToNewFolderChoice();
    state.includeSubfolders = main->IsDlgButtonChecked(IDC_INCLUDE_SUBFOLDERS) == BST_CHECKED;
    state.reprocessAll = main->IsDlgButtonChecked(IDC_REPROCESS_ALL) == BST_CHECKED;
    state.source = main->SourceFolder();
    state.destination = main->DestinationFolder();
    int concurrent = 2;  // when no thread count is chosen
    // The count comes from the combo item's data, not from its visible text. With no selection,
    // GetCurSel gives -1 and the default of 2 stays.
    if (auto* list = dynamic_cast<CComboBox*>(main->GetDlgItem(IDC_THREAD_COUNT))) {
        const int sel = list->GetCurSel();
        if (sel >= 0) concurrent = static_cast<int>(list->GetItemData(sel));
    }
    // A null folders pointer leaves the folder section out; the settings section is passed only as
    // a flag.
    const std::wstring text = BuildConfigText(folders ? &state : nullptr, settings, concurrent);
    if (SaveConfigFile(path_, text)) {
        // The state line and the load button follow the file at once: a
        // dialog that says "没有配置文件" after a save would be wrong.
        ShowFileState();
        MessageBox(FormatW(L"保存成功。文件为 %s", path_.c_str()), kDefaultCaption, MB_OK);
    } else {
        MessageBox(L"保存失败.", kDefaultCaption, MB_OK);
    }
}

void CConfigDlg::OnLoadConfig() {
    CTessavanDlg* main = MainDialog();
    if (!main) return;
    // An empty path never loads; ShowFileState has already disabled the load button in that case.
    if (path_.empty()) return;
    LoadedConfig loaded;
    std::wstring why;
    if (!LoadConfigFile(path_, loaded, &why)) {
        // Nothing was taken from it. The state line no longer claims a file
        // to load: one that is gone is none, one that is there cannot be read.
        ShowFileState();
        // ShowFileState runs first and chooses between its two texts; this line then replaces that
        // text when the file exists but could not be read.
        if (files::Exists(path_)) SetDlgItemText(IDC_CONFIG_STATE, L"配置文件无法读取");
        MessageBox(FormatW(L"载入失败，配置文件无法读取(%s): %s\n当前设置没有改变。", why.c_str(), path_.c_str()),
                   kDefaultCaption, MB_OK);
        return;
    }

    // Each section is optional. A section absent from the file leaves the main window's current
    // values untouched.
    if (loaded.folders) {
        const ConfigFolders& f = *loaded.folders;
        // Besides the radios, this also shows or hides the destination row and tells the engine
        // which save mode is in use.
        main->SetSaveToNewFolder(f.saveToNewFolder ? 1 : 0);
        main->CheckDlgButton(IDC_INCLUDE_SUBFOLDERS, f.includeSubfolders ? BST_CHECKED : BST_UNCHECKED);
        main->CheckDlgButton(IDC_REPROCESS_ALL, f.reprocessAll ? BST_CHECKED : BST_UNCHECKED);
        main->SetSourceFolder(f.source);
        main->SetDestinationFolder(f.destination);
    }
    if (loaded.settings) {
        // ShowQuickSteps re-checks the deskew and background boxes from ProcessSetting, which is
        // where it reads them.
        main->ShowQuickSteps();
        // The summary of the chosen steps names the loaded ones.
        main->BuildOperationSummary();
    }
    if (loaded.concurrent) {
        if (auto* list = dynamic_cast<CComboBox*>(main->GetDlgItem(IDC_THREAD_COUNT))) {
            for (int i = 0; i < list->GetCount(); ++i) {
                // A stored count that matches no item's data leaves the current selection
                // unchanged.
                if (static_cast<int>(list->GetItemData(i)) == *loaded.concurrent) {
                    list->SetCurSel(i);
                    break;
                }
            }
        }
    }
    MessageBox(L"载入完成.", kDefaultCaption, MB_OK);
}
