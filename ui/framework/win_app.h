// The one application object and the hand-over from WinMain.
#pragma once

#include <windows.h>

#include <string>

#include "ui/framework/wnd.h"

// The framework's Help command (F1 in a dialog).
inline constexpr UINT ID_HELP = 0xE146;
// Help contexts of dialogs are this plus the template number.
inline constexpr DWORD kHelpContextBase = 0x20000;

class CWinApp {
public:
    // Registers the object as the application. A null name means the
    // executable's file name without folder and extension.
    explicit CWinApp(const char* appName = nullptr);
    virtual ~CWinApp();
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;

    // Does the program's work; a dialog-based program returns FALSE.
    virtual BOOL InitInstance() = 0;
    virtual int ExitInstance() { return 0; }
    // The application's command map: TRUE when the command was handled.
    virtual BOOL OnCmdMsg(UINT id);

    // Turns on the platform's 3-D (visual styles) look for dialog controls.
    BOOL Enable3dControlsStatic();
    // Asks Windows Help for the active dialog's topic in the program's .HLP
    // file; says "Failed to launch help." when that fails.
    void OnHelp();
    int MessageBox(HWND owner, const char* text, UINT type) const;

    const char* appName() const { return m_appName.c_str(); }

    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;

private:
    friend int runApplication(HINSTANCE instance);
    void initialise(HINSTANCE instance);

    std::string m_appName;
    std::string m_helpFilePath;
};

CWinApp* AfxGetApp();
HINSTANCE AfxGetInstanceHandle();

// Loads string resource `id` in the ANSI code page; empty when missing.
std::string loadStringResource(UINT id);
