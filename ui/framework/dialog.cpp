#include "ui/framework/dialog.h"

#include "ui/framework/win_app.h"

namespace {

// Centres `hwnd` over its owner, or over the screen's work area when it has
// no visible owner, keeping it inside the work area.
void centreWindow(HWND hwnd) {
    RECT work{};
    ::SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT area = work;
    HWND owner = ::GetWindow(hwnd, GW_OWNER);
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &area);

    RECT rect{};
    ::GetWindowRect(hwnd, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    int x = (area.left + area.right - width) / 2;
    int y = (area.top + area.bottom - height) / 2;
    if (x + width > work.right) x = work.right - width;
    if (y + height > work.bottom) y = work.bottom - height;
    if (x < work.left) x = work.left;
    if (y < work.top) y = work.top;
    ::SetWindowPos(hwnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    if (!control.m_hWnd) control.m_hWnd = ::GetDlgItem(pDX->m_pDlgWnd->m_hWnd, id);
}

CDialog::CDialog(UINT templateId, CWnd* parent) : m_templateId(templateId), m_parent(parent) {}

HWND CDialog::ownerWindow() const {
    if (m_parent) return m_parent->m_hWnd;
    const CWnd* main = AfxGetApp()->m_pMainWnd;
    return main && main != this ? main->m_hWnd : nullptr;
}

INT_PTR CDialog::DoModal() {
    HINSTANCE instance = AfxGetInstanceHandle();
    HRSRC resource = ::FindResourceA(instance, MAKEINTRESOURCEA(m_templateId), RT_DIALOG);
    HGLOBAL loaded = resource ? ::LoadResource(instance, resource) : nullptr;
    const void* dialogTemplate = loaded ? ::LockResource(loaded) : nullptr;
    if (!dialogTemplate) return -1;

    const INT_PTR result = ::DialogBoxIndirectParamA(instance, static_cast<LPCDLGTEMPLATEA>(dialogTemplate),
                                                     ownerWindow(), dialogProc, reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    return result;
}

void CDialog::EndDialog(int result) { ::EndDialog(m_hWnd, result); }

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::OnInitDialog() {
    CDataExchange dx{this};
    DoDataExchange(&dx);
    return TRUE;
}

// The controls are bound once at initialisation and no values are exchanged,
// so OK has nothing to collect before it ends the dialog.
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

bool CDialog::OnCommand(UINT) { return false; }
bool CDialog::OnContextMenu(HWND, POINT) { return false; }
bool CDialog::OnSysCommand(UINT, LPARAM) { return false; }
bool CDialog::OnPaint() { return false; }
bool CDialog::OnTimer(UINT_PTR) { return false; }
HCURSOR CDialog::OnQueryDragIcon() { return nullptr; }

INT_PTR CALLBACK CDialog::dialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        ::SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        reinterpret_cast<CDialog*>(lParam)->m_hWnd = hwnd;
    }
    auto* dialog = reinterpret_cast<CDialog*>(::GetWindowLongPtrA(hwnd, DWLP_USER));
    return dialog ? dialog->WindowProc(message, wParam, lParam) : FALSE;  // FALSE before WM_INITDIALOG
}

// TRUE: the message was handled; FALSE: the system's default processing.
// WM_INITDIALOG answers whether the system sets the focus, and
// WM_QUERYDRAGICON the icon itself.
INT_PTR CDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: return initialise();
        case WM_COMMAND: return onCommand(LOWORD(wParam));
        case WM_CONTEXTMENU:
            return OnContextMenu(reinterpret_cast<HWND>(wParam),
                                 {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))});
        case WM_HELP: return AfxGetApp()->OnCommand(ID_HELP, {m_hWnd, m_templateId});
        case WM_SYSCOMMAND: return OnSysCommand(static_cast<UINT>(wParam), lParam);
        case WM_PAINT: return OnPaint();
        case WM_TIMER: return OnTimer(static_cast<UINT_PTR>(wParam));
        case WM_QUERYDRAGICON: return reinterpret_cast<INT_PTR>(OnQueryDragIcon());
        default: return FALSE;
    }
}

// OK and Cancel are the dialog's; every other command is the application's.
bool CDialog::onCommand(UINT id) {
    switch (id) {
        case IDOK: OnOK(); return true;
        case IDCANCEL: OnCancel(); return true;
        default: return OnCommand(id) || AfxGetApp()->OnCommand(id, {m_hWnd, m_templateId});
    }
}

// A dialog that OnInitDialog neither showed nor moved is centred before it
// is first shown (its template places it at 0, 0).
BOOL CDialog::initialise() {
    RECT before{};
    ::GetWindowRect(m_hWnd, &before);
    const BOOL result = OnInitDialog();
    RECT after{};
    ::GetWindowRect(m_hWnd, &after);
    if (::IsWindow(m_hWnd) && !::IsWindowVisible(m_hWnd) && before.left == after.left && before.top == after.top)
        centreWindow(m_hWnd);
    return result;
}
