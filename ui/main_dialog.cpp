#include "ui/main_dialog.h"

#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "lighting/lighting_undo.h"
#include "ui/about_dialog.h"
#include "ui/background_lighting.h"
#include "ui/file_choosers.h"
#include "ui/framework/win_app.h"
#include "ui/progress_dialog.h"
#include "ui/project_blocks.h"
#include "ui/resource.h"

namespace {

// NUL-separated pairs of description and pattern, closed by two NULs.
constexpr char kFilter[] = "Project files\0*.prj\0All files\0*.*\0";
constexpr char kEmptySlotText[] = "<empty>";
// Lighting that ends sooner shows no progress window.
constexpr std::chrono::milliseconds kQuietTime{500};

bool isChecked(const CButton& box) { return box.GetCheck() == BST_CHECKED; }

bool anyRoom(const vesmarel::Room& room) { return !room.isEmptySlot(); }
bool noRoom(const vesmarel::Room&) { return false; }
bool outsideRoom(const vesmarel::Room& room) { return anyRoom(room) && room.isOutside(); }

// Ctrl+A in the room list selects every room, as the list's menu does.
LRESULT CALLBACK roomListKeys(HWND list, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_KEYDOWN && wParam == 'A' && ::GetKeyState(VK_CONTROL) < 0) {
        ::SendMessageA(::GetParent(list), WM_COMMAND, IDM_SELECT_ALL, 0);
        return 0;
    }
    if (message == WM_NCDESTROY) ::RemoveWindowSubclass(list, roomListKeys, id);
    return ::DefSubclassProc(list, message, wParam, lParam);
}

using MenuHandle = std::unique_ptr<std::remove_pointer_t<HMENU>, decltype(&::DestroyMenu)>;

// Where the menu opened from the keyboard shows: below the entry with the
// focus rectangle, or at the list's corner.
POINT keyboardMenuPoint(const CListBox& list) {
    RECT at{};
    if (::SendMessageA(list.m_hWnd, LB_GETITEMRECT, static_cast<WPARAM>(list.GetCaretIndex()),
                       reinterpret_cast<LPARAM>(&at)) == LB_ERR)
        at = {};
    POINT point{at.left, at.bottom};
    ::ClientToScreen(list.m_hWnd, &point);
    return point;
}

}  // namespace

CMainDialog::CMainDialog(CWnd* parent)
    : CDialog(IDD_VESMAREL_DIALOG, parent),
      m_icon(::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_MAINFRAME))) {}

void CMainDialog::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_ROOM_LIST, m_roomList);
    DDX_Control(pDX, IDC_UPDATE_OUTSIDE, m_updateOutsideCheck);
    DDX_Control(pDX, IDC_LIGHT_STATICS, m_lightStaticsCheck);
}

BOOL CMainDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (!chooseAndLoadProject()) {
        EndDialog(0);
        return FALSE;
    }
    listRooms();
    ::SetWindowSubclass(m_roomList.m_hWnd, roomListKeys, 1, 0);
    m_lightStaticsCheck.SetCheck(BST_CHECKED);
    addAboutItem();
    SendMessage(WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));
    return TRUE;  // the focus goes to the first tab stop, OK
}

// Asks for a project until one loads; a project that cannot be loaded is
// reported and the chooser comes back. False when the chooser is cancelled.
bool CMainDialog::chooseAndLoadProject() {
    for (;;) {
        char path[kPathBufferSize] = {};
        if (!ChooseOpenFile(m_hWnd, path, kFilter, "Open project")) return false;
        vesmarel::LoadReport report;
        if (vesmarel::loadProjectAndProcessBlocks(path, m_project, &report) == 0) return true;
        AfxGetApp()->MessageBox(m_hWnd, report.error.c_str(), MB_OK | MB_ICONEXCLAMATION);
    }
}

// Every room slot in slot order, the rooms selected, the first at the top.
void CMainDialog::listRooms() {
    for (std::int32_t i = 0; i < m_project.roomCount; ++i) {
        const vesmarel::Room& room = m_project.rooms[static_cast<std::size_t>(i)];
        m_roomList.AddString(room.isEmptySlot() ? kEmptySlotText : room.nameText().c_str());
    }
    selectRooms(anyRoom);
}

// Selects the entries whose rooms are wanted and no other. Selecting an
// entry scrolls the list to it: the list is left where it was.
void CMainDialog::selectRooms(bool (*wanted)(const vesmarel::Room&)) {
    const int top = m_roomList.GetTopIndex();
    const int caret = m_roomList.GetCaretIndex();
    for (std::int32_t i = 0; i < m_project.roomCount; ++i)
        m_roomList.SetSel(i, wanted(m_project.rooms[static_cast<std::size_t>(i)]) ? TRUE : FALSE);
    m_roomList.SetCaretIndex(caret);
    m_roomList.SetTopIndex(top);
}

void CMainDialog::addAboutItem() {
    CMenu systemMenu = GetSystemMenu(FALSE);
    if (!systemMenu.m_hMenu) return;
    const std::string text = loadStringResource(IDS_ABOUTBOX);
    if (text.empty()) return;
    systemMenu.AppendMenu(MF_SEPARATOR);
    systemMenu.AppendMenu(MF_STRING, IDM_ABOUTBOX, text.c_str());
}

std::vector<std::int32_t> CMainDialog::selectedRooms() const {
    std::vector<std::int32_t> selected;
    for (std::int32_t i = 0; i < m_project.roomCount; ++i) {
        if (m_roomList.GetSel(i) != 0) selected.push_back(i);
    }
    return selected;
}

// Lights the selected rooms in ascending order (the outside-light source is
// the first one), then saves where the user chooses. Every OK lights the
// project as it was loaded: one that ends without a save (lighting or save
// chooser cancelled, a failed save) puts back what it lit, so that the next
// OK lights exactly the rooms selected then, with the options set then.
void CMainDialog::OnOK() {
    const vesmarel::LightingOptions options{.lightStatics = isChecked(m_lightStaticsCheck),
                                            .updateOutside = isChecked(m_updateOutsideCheck)};
    const std::vector<std::int32_t> selected = selectedRooms();
    const vesmarel::LightingUndo undo(m_project, selected);
    if (lightWithProgress(selected, options) && saveToChosenFile()) {
        CDialog::OnOK();
        return;
    }
    undo.restore(m_project);
}

// Lights off the dialog's thread, with an outside light of this OK's own.
// Lighting that outlasts kQuietTime shows the progress window, whose Cancel
// stops it; false then, with the rooms partly lit.
bool CMainDialog::lightWithProgress(const std::vector<std::int32_t>& rooms, vesmarel::LightingOptions options) {
    vesmarel::OutsideLight outside{};
    BackgroundLighting lighting(m_project, outside, rooms, options);
    if (!lighting.endedWithin(kQuietTime)) CProgressDialog(lighting, this).DoModal();
    return lighting.finish();
}

// False when the chooser is cancelled or the save fails (which is reported).
bool CMainDialog::saveToChosenFile() {
    char path[kPathBufferSize] = {};
    if (ChooseSaveFile(m_hWnd, path, kFilter, "Save project", "prj") != 1) return false;
    std::string error;
    if (vesmarel::saveProjectWithProcessBlocks(path, m_project, &error) == 0) return true;
    AfxGetApp()->MessageBox(m_hWnd, error.c_str(), MB_OK | MB_ICONEXCLAMATION);
    return false;
}

bool CMainDialog::OnCommand(UINT id) {
    switch (id) {
        case IDM_SELECT_ALL: selectRooms(anyRoom); return true;
        case IDM_SELECT_NONE: selectRooms(noRoom); return true;
        case IDM_SELECT_OUTSIDE: selectRooms(outsideRoom); return true;
        default: return false;
    }
}

// The room list's menu. Its command is carried out before the menu returns,
// so the list has changed by the time the menu has gone.
bool CMainDialog::OnContextMenu(HWND window, POINT at) {
    if (window != m_roomList.m_hWnd) return false;
    if (at.x == -1 && at.y == -1) at = keyboardMenuPoint(m_roomList);
    const MenuHandle menu(::LoadMenuA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(IDR_ROOM_LIST_MENU)), &::DestroyMenu);
    if (!menu) return true;
    const UINT command = static_cast<UINT>(
        ::TrackPopupMenu(::GetSubMenu(menu.get(), 0), TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, m_hWnd, nullptr));
    if (command != 0) OnCommand(command);
    return true;
}

// Every other system command, Close included, keeps the system's behaviour.
bool CMainDialog::OnSysCommand(UINT nID, LPARAM) {
    if ((nID & 0xFFF0) != IDM_ABOUTBOX) return false;
    CAboutDialog about;
    about.DoModal();
    return true;
}

// Minimised, the dialog shows its icon centred in the client area; otherwise
// the system paints the dialog and its controls.
bool CMainDialog::OnPaint() {
    if (!::IsIconic(m_hWnd)) return false;
    CPaintDC dc(*this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int cx = ::GetSystemMetrics(SM_CXICON);
    const int cy = ::GetSystemMetrics(SM_CYICON);
    RECT client{};
    ::GetClientRect(m_hWnd, &client);
    ::DrawIcon(dc.GetSafeHdc(), centredIconOffset(client.right - client.left, cx),
               centredIconOffset(client.bottom - client.top, cy), m_icon);
    return true;
}

HCURSOR CMainDialog::OnQueryDragIcon() { return static_cast<HCURSOR>(m_icon); }
