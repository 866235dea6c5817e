// Resource and control numbers, shared by vesmarel.rc and the code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_VESMAREL_DIALOG 102
#define IDR_MAINFRAME 128

#define IDC_ROOM_LIST 1002
#define IDC_UPDATE_OUTSIDE 1003
#define IDC_LIGHT_STATICS 1004

// The About item that the main dialog adds to its system menu.
#define IDM_ABOUTBOX 0x0010
