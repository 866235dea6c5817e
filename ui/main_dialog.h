// The main dialog: chooses and loads a project, lists its rooms, lights the
// picked ones and saves the result.
#pragma once

#include <cstdint>
#include <vector>

#include "lighting/light_room.h"
#include "project/format/project_format.h"
#include "ui/framework/dialog.h"

// Where an icon of `iconSize` goes to be centred in `clientSize`, rounding
// toward zero (the offset is negative when the client is smaller).
constexpr int centredIconOffset(int clientSize, int iconSize) { return (clientSize - iconSize + 1) / 2; }

class CMainDialog : public CDialog {
public:
    explicit CMainDialog(CWnd* parent = nullptr);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(UINT id) override;
    bool OnContextMenu(HWND window, POINT at) override;
    bool OnSysCommand(UINT nID, LPARAM lParam) override;
    bool OnPaint() override;
    HCURSOR OnQueryDragIcon() override;

private:
    bool chooseAndLoadProject();
    void listRooms();
    void selectRooms(bool (*wanted)(const vesmarel::Room&));
    void addAboutItem();
    std::vector<std::int32_t> selectedRooms() const;
    bool lightWithProgress(const std::vector<std::int32_t>& rooms, vesmarel::LightingOptions options);
    bool saveToChosenFile();

    vesmarel::Project m_project;
    CListBox m_roomList;
    CButton m_updateOutsideCheck;
    CButton m_lightStaticsCheck;
    HICON m_icon;
};
