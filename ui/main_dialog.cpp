#include "ui/main_dialog.h"

#include <chrono>
#include <string>
#include <vector>

#include "lighting/lighting_undo.h"
#include "lighting/process_wide.h"
#include "ui/about_dialog.h"
#include "ui/background_lighting.h"
#include "ui/file_choosers.h"
#include "ui/framework/win_app.h"
#include "ui/progress_dialog.h"
#include "ui/resource.h"

namespace {

// NUL-separated pairs of description and pattern, closed by two NULs.
constexpr char kFilter[] = "Project files\0*.prj\0All files\0*.*\0";
constexpr char kEmptySlotText[] = "<empty>";
// Lighting that ends sooner shows no progress window.
constexpr std::chrono::milliseconds kQuietTime{500};

int isChecked(const CButton& box) { return box.GetCheck() == BST_CHECKED ? 1 : 0; }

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

void CMainDialog::listRooms() {
    for (std::int32_t i = 0; i < m_project.roomCount; ++i) {
        const vesmarel::Room& room = m_project.rooms[static_cast<std::size_t>(i)];
        if (room.isEmptySlot()) {
            m_roomList.AddString(kEmptySlotText);
        } else {
            m_roomList.AddString(room.nameText().c_str());
            m_roomList.SetSel(i, TRUE);
        }
    }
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
    const int lightStatics = isChecked(m_lightStaticsCheck);
    const int updateOutside = isChecked(m_updateOutsideCheck);
    const std::vector<std::int32_t> selected = selectedRooms();
    const vesmarel::LightingUndo undo(m_project, selected);
    if (lightWithProgress(selected, lightStatics, updateOutside) && saveToChosenFile()) {
        CDialog::OnOK();
        return;
    }
    undo.restore(m_project);
}

// Lights off the dialog's thread, with an outside light of this OK's own.
// Lighting that outlasts kQuietTime shows the progress window, whose Cancel
// stops it; false then, with the rooms partly lit.
bool CMainDialog::lightWithProgress(const std::vector<std::int32_t>& rooms, int lightStatics, int updateOutside) {
    vesmarel::OutsideLight outside{};
    BackgroundLighting lighting(m_project, outside, rooms, lightStatics, updateOutside);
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
