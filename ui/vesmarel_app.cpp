#include "ui/vesmarel_app.h"

#include "ui/main_dialog.h"

CVesmarelApp theApp;

BOOL CVesmarelApp::InitInstance() {
    Enable3dControlsStatic();
    CMainDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;  // no message loop: the process ends with the dialog
}

BOOL CVesmarelApp::OnCmdMsg(UINT id) {
    if (id == ID_HELP) {
        OnHelp();
        return TRUE;
    }
    return CWinApp::OnCmdMsg(id);
}
