// Resource and control numbers and the dialogs' captions, shared by
// vesmarel.rc, the code and the end-to-end tests (which read this file).
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_VESMAREL_DIALOG 102
#define IDD_PROGRESS 103
#define IDR_ROOM_LIST_MENU 104
#define IDR_MAINFRAME 128

#define ABOUTBOX_CAPTION "About Vesmarel"
#define VESMAREL_DIALOG_CAPTION "VesmarelX1"
#define PROGRESS_CAPTION "Lighting"

#define IDC_ROOM_LIST 1002
#define IDC_UPDATE_OUTSIDE 1003
#define IDC_LIGHT_STATICS 1004
#define IDC_PROGRESS_TEXT 1005
#define IDC_PROGRESS_BAR 1006

// The About item that the main dialog adds to its system menu.
#define IDM_ABOUTBOX 0x0010

// The commands of the room list's menu.
#define IDM_SELECT_ALL 32771
#define IDM_SELECT_NONE 32772
#define IDM_SELECT_OUTSIDE 32773
