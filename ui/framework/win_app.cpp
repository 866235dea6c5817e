/*
 * Keeps the one registered application object, derives its name and help-file path from the module
 * path, and runs it from WinMain through initialise, InitInstance and ExitInstance.
 * AfxGetInstanceHandle and loadStringResource read that object, so a CWinApp must be constructed
 * before WinMain; without one, runApplication returns 0.
 */
#include "ui/framework/win_app.h"

#include <commctrl.h>

#include <vector>

namespace {

// Set by the last CWinApp constructed, and cleared only when that object is destroyed.
CWinApp* theApplication = nullptr;

std::string modulePath(HINSTANCE instance) {
    std::vector<char> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(instance, path.data(), static_cast<DWORD>(path.size()));
        // A length equal to the buffer size means the path was cut short, so the buffer doubles:
        // 260, then 520, and so on.
        if (length < path.size()) return std::string(path.data(), length);
        path.resize(path.size() * 2);
    }
}

// "C:\dir\name.exe" -> "name"
std::string fileStem(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/:");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// "C:\dir\name.exe" -> "C:\dir\name.HLP"
std::string helpFileFor(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/:");
    const std::size_t dot = path.rfind('.');
    // A dot in a folder name before the last separator is no extension: "C:\a.b\prog" gives
    // "C:\a.b\prog.HLP".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? path.substr(0, dot) : path) + ".HLP";
}

}  // namespace

CWinApp::CWinApp(const char* appName) {
    if (appName) m_appName = appName;
    theApplication = this;
}

CWinApp::~CWinApp() {
    if (theApplication == this) theApplication = nullptr;
}

void CWinApp::initialise(HINSTANCE instance) {
    m_hInstance = instance;
    const std::string path = modulePath(instance);
    if (m_appName.empty()) m_appName = fileStem(path);
    m_helpFilePath = helpFileFor(path);
}

bool CWinApp::OnCommand(UINT, const CommandSource&) { return false; }

BOOL CWinApp::Enable3dControlsStatic() {
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_STANDARD_CLASSES | ICC_PROGRESS_CLASS};
    return ::InitCommonControlsEx(&controls);
}

void CWinApp::OnHelp(const CommandSource& from) {
    const HWND mainWindow = m_pMainWnd ? m_pMainWnd->m_hWnd : from.window;
    // For example, template 102 asks for context 0x20066.
    if (!::WinHelpA(mainWindow, m_helpFilePath.c_str(), HELP_CONTEXT, kHelpContextBase + from.templateId))
        MessageBox(from.window, "Failed to launch help.", MB_OK | MB_ICONEXCLAMATION);
}

int CWinApp::MessageBox(HWND owner, const char* text, UINT type) const {
    return ::MessageBoxA(owner, text, m_appName.c_str(), type);
}

CWinApp* AfxGetApp() { return theApplication; }
// Dereferences the application unchecked, so one must be registered.
HINSTANCE AfxGetInstanceHandle() { return theApplication->m_hInstance; }

std::string loadStringResource(UINT id) {
    const wchar_t* text = nullptr;
    // With a buffer length of 0, LoadStringW returns a pointer to the resource's own text, which
    // is not NUL-terminated, so length bounds the conversion.
    const int length = ::LoadStringW(AfxGetInstanceHandle(), id, reinterpret_cast<wchar_t*>(&text), 0);
    if (length <= 0) return {};
    // A first call with no buffer measures the converted size.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, length, narrow.data(), size, nullptr, nullptr);
    return narrow;
}

// The framework's start: a dialog-based program does its whole run in
// InitInstance, so no message loop follows it.
int runApplication(HINSTANCE instance) {
    CWinApp* app = AfxGetApp();
    if (!app) return 0;
    app->initialise(instance);
    // InitInstance's result is unused; the exit code is ExitInstance's.
    app->InitInstance();
    return app->ExitInstance();
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) { return runApplication(instance); }
