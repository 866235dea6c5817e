// Modal dialogs from dialog templates in the program's resources.
#pragma once

#include <windows.h>

#include "ui/framework/wnd.h"

class CDialog;

// The dialog whose controls a data exchange binds.
struct CDataExchange {
    CDialog* m_pDlgWnd;
};

// Binds `control` to the dialog's child window `id` the first time it runs.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control);

// One dialog procedure, WindowProc, answers every message with a switch.
// Handlers of messages that a dialog may leave to the system return whether
// they handled the message; one that did not gets the system's default
// dialog processing.
class CDialog : public CWnd {
public:
    CDialog(UINT templateId, CWnd* parent = nullptr);

    // Shows the dialog modally. Returns the EndDialog result, or -1 when the
    // template cannot be loaded or the window cannot be created. Without a
    // parent the owner is the application's main window.
    INT_PTR DoModal();
    void EndDialog(int result);

protected:
    // Binds the controls; it runs once, before OnInitDialog's own work.
    virtual void DoDataExchange(CDataExchange* pDX);
    // TRUE: the system gives the focus to the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    // A command other than OK and Cancel (a menu's item, a control's
    // notice); one that the dialog leaves goes to the application.
    virtual bool OnCommand(UINT id);
    // A right click or the menu key in `window`, the dialog or one of its
    // controls, at `at` on the screen; x and y are -1 from the keyboard.
    virtual bool OnContextMenu(HWND window, POINT at);
    virtual bool OnSysCommand(UINT nID, LPARAM lParam);
    virtual bool OnPaint();
    // A timer that the dialog set with SetTimer.
    virtual bool OnTimer(UINT_PTR id);
    // Null: the system's default drag icon.
    virtual HCURSOR OnQueryDragIcon();

private:
    static INT_PTR CALLBACK dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    BOOL initialise();
    bool onCommand(UINT id);
    HWND ownerWindow() const;

    UINT m_templateId;
    CWnd* m_parent;
};
