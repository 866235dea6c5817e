// The window that shows over the main dialog while a long OK lights its
// rooms: which room of how many, the share of the statics lit and the time
// left, a progress bar, and Cancel.
#pragma once

#include <string>

#include "ui/background_lighting.h"
#include "ui/framework/dialog.h"

class CProgressDialog : public CDialog {
public:
    // Shown with DoModal, it ends by itself once the lighting has ended:
    // IDOK, or IDCANCEL when Cancel (Escape, the close box) stopped it.
    CProgressDialog(BackgroundLighting& lighting, CWnd* parent);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    bool OnTimer(UINT_PTR id) override;

private:
    bool endIfLightingEnded();
    void showProgress();

    BackgroundLighting& m_lighting;
    CWnd m_text;
    CProgressCtrl m_bar;
    CButton m_cancel;
    bool m_cancelled = false;
    std::string m_shownText;
};
