// The one application object and the hand-over from WinMain.
#pragma once

#include <windows.h>

#include <string>

#include "ui/framework/wnd.h"

// The framework's Help command (F1 in a dialog).
inline constexpr UINT ID_HELP = 0xE146;
// Help contexts of dialogs are this plus the template number.
inline constexpr DWORD kHelpContextBase = 0x20000;

// The dialog that a command came from: its window and its template number.
struct CommandSource {
    HWND window;
    UINT templateId;
};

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
    // A command that a dialog left to the application (F1 arrives as
    // ID_HELP): true when it was handled.
    virtual bool OnCommand(UINT id, const CommandSource& from);

    // The name of the old 3-D look; it now registers the common control
    // classes (InitCommonControlsEx) that the dialogs use, the progress bar
    // among them, whose look the manifest selects.
    BOOL Enable3dControlsStatic();
    // Asks Windows Help for the dialog's topic in the program's .HLP file;
    // says "Failed to launch help." when that fails.
    void OnHelp(const CommandSource& from);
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
