#include "ui/vesmarel_app.h"

#include "ui/main_dialog.h"

CVesmarelApp theApp;

BOOL CVesmarelApp::InitInstance() {
    Enable3dControlsStatic();  // registers the common controls; the manifest gives them the visual styles
    CMainDialog dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;
    return FALSE;  // no message loop: the process ends with the dialog
}

bool CVesmarelApp::OnCommand(UINT id, const CommandSource& from) {
    switch (id) {
        case ID_HELP: OnHelp(from); return true;
        default: return CWinApp::OnCommand(id, from);
    }
}
