// Modal dialogs from dialog templates in the program's resources.
#pragma once

#include <windows.h>

#include "ui/framework/wnd.h"

class CDialog;

// The direction of a data exchange and the dialog it runs on.
struct CDataExchange {
    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;
};

// Binds `control` to the dialog's child window `id` the first time it runs.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

// One dialog procedure dispatches to these virtual handlers. A handler that
// calls Default() leaves the message to the system's default dialog
// processing.
class CDialog : public CWnd {
public:
    CDialog(UINT templateId, CWnd* parent = nullptr);

    // Shows the dialog modally. Returns the EndDialog result, or -1 when the
    // template cannot be loaded or the window cannot be created. Without a
    // parent the owner is the application's main window.
    INT_PTR DoModal();
    void EndDialog(int result);
    BOOL UpdateData(BOOL saveAndValidate);

    UINT templateId() const { return m_templateId; }
    // The innermost dialog being shown modally, or null.
    static CDialog* activeModal() { return s_activeModal; }

protected:
    virtual void DoDataExchange(CDataExchange* pDX);
    // Runs data exchange into the controls. TRUE: the system sets the focus.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual void OnSysCommand(UINT nID, LPARAM lParam);
    virtual void OnPaint();
    virtual HCURSOR OnQueryDragIcon();

    void Default() { m_defaultRequested = true; }

private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR dispatch(UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR initialise();
    HWND ownerWindow() const;

    UINT m_templateId;
    CWnd* m_parent;
    bool m_defaultRequested = false;
    static CDialog* s_activeModal;
};
