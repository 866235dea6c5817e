// Drives a running vesmarel.exe from outside, as a user would, for the
// end-to-end tests: finds its windows by caption and sends them the messages
// that clicks and key presses produce. One action per run:
//
//   ui_driver wait CAPTION [SECONDS]      a visible window with that caption
//   ui_driver gone CAPTION [SECONDS]      no visible window with that caption
//   ui_driver children CAPTION            id, class, visibility, state, text of each control (the
//                                         state: a button's check state, a progress bar's position)
//   ui_driver owner CAPTION               the caption of the window's owner
//   ui_driver list CAPTION ID             selected flag and text of each list entry
//   ui_driver top CAPTION ID              the index of the list's first entry shown
//   ui_driver click-item CAPTION ID INDEX click list entry INDEX
//   ui_driver right-click-item CAPTION ID INDEX
//                                         right-click list entry INDEX; returns once a menu shows
//   ui_driver menu-key CAPTION VK         press a key in the menu shown; returns once it has gone
//   ui_driver key-for-menu CAPTION VK     press a key that opens a menu; returns once it shows
//   ui_driver press CAPTION ID            click the button ID
//   ui_driver key CAPTION VK              press a key in the window
//   ui_driver alt-key CAPTION VK          the same with Alt held down
//   ui_driver ctrl-key CAPTION VK         the same with Ctrl held down
//   ui_driver syscommand CAPTION CODE     choose a system-menu command
//   ui_driver choose CAPTION PATH         type PATH into a file chooser and confirm
//   ui_driver filters CAPTION             the file types a chooser offers
//   ui_driver hold-file PATH SECONDS      keep a file open, shared with nobody
//   ui_driver help-server SECONDS         stand in for Windows Help: print the
//                                         first request (command, context, file)
//
// Exits 0 on success, 1 (with a message) when the window or control is not
// there in time.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr int kDefaultWaitSeconds = 60;
// Controls of the system's file chooser.
constexpr int kChooserFileName = 0x480;       // edt1
constexpr int kChooserFileNameCombo = 0x47C;  // cmb13
constexpr int kChooserFileTypes = 0x470;      // cmb1
// The class of the windows that show menus.
constexpr char kMenuClass[] = "#32768";

struct Search {
    const std::string* caption;
    int controlId;  // 0: any window with the caption
    HWND found;
};

// Texts are read in UTF-16, which every control answers across processes,
// and handed on in the ANSI code page.
std::string narrow(const std::wstring& wide) {
    const int size =
        ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// Sends a length query, then a text query for item `index` (or the window
// text when the messages take no index).
std::string textOf(HWND hwnd, UINT lengthMessage, UINT textMessage, WPARAM index, bool indexed) {
    const LRESULT length = ::SendMessageW(hwnd, lengthMessage, indexed ? index : 0, 0);
    if (length < 0) return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    ::SendMessageW(hwnd, textMessage, indexed ? index : text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return narrow(text);
}

std::string windowText(HWND hwnd) { return textOf(hwnd, WM_GETTEXTLENGTH, WM_GETTEXT, 0, false); }

// The caption as the system keeps it: asks nothing of a window that may not
// answer (another program still starting up).
std::string captionOf(HWND hwnd) {
    wchar_t text[256] = {};
    const int length = ::GetWindowTextW(hwnd, text, 256);
    return narrow(std::wstring(text, static_cast<std::size_t>(length > 0 ? length : 0)));
}

BOOL CALLBACK matchCaption(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<Search*>(param);
    if (::IsWindowVisible(hwnd) && captionOf(hwnd) == *search->caption &&
        (search->controlId == 0 || ::GetDlgItem(hwnd, search->controlId))) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

HWND findWindow(const std::string& caption, int controlId = 0) {
    Search search{&caption, controlId, nullptr};
    ::EnumWindows(matchCaption, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "ui_driver: %s\n", message.c_str());
    std::exit(1);
}

// Waits for a visible window with the caption (and with control `controlId`
// when it is not 0: a chooser and the question it asks share a caption).
HWND waitForWindow(const std::string& caption, int seconds = kDefaultWaitSeconds, int controlId = 0) {
    for (int tick = 0; tick < seconds * 10; ++tick) {
        if (HWND hwnd = findWindow(caption, controlId)) {
            ::Sleep(200);  // let it finish painting and take the focus
            return hwnd;
        }
        ::Sleep(100);
    }
    fail("no window \"" + caption + "\"");
}

HWND control(HWND window, int id) {
    HWND hwnd = ::GetDlgItem(window, id);
    if (!hwnd) fail("no control " + std::to_string(id));
    return hwnd;
}

std::string className(HWND hwnd) {
    char name[64] = {};
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

BOOL CALLBACK printChild(HWND hwnd, LPARAM parent) {
    if (::GetParent(hwnd) != reinterpret_cast<HWND>(parent)) return TRUE;
    const std::string cls = className(hwnd);
    std::string state = "-";
    if (cls == "Button") state = std::to_string(::SendMessageA(hwnd, BM_GETCHECK, 0, 0));
    if (cls == PROGRESS_CLASSA) state = std::to_string(::SendMessageA(hwnd, PBM_GETPOS, 0, 0));
    std::printf("%d\t%s\t%s\t%s\t%s\n", static_cast<short>(::GetDlgCtrlID(hwnd)), cls.c_str(),
                ::IsWindowVisible(hwnd) ? "visible" : "hidden", state.c_str(), windowText(hwnd).c_str());
    return TRUE;
}

void printList(HWND list) {
    const int count = static_cast<int>(::SendMessageA(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const std::string text = textOf(list, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(i), true);
        std::printf("%d\t%s\n", ::SendMessageA(list, LB_GETSEL, i, 0) > 0 ? 1 : 0, text.c_str());
    }
}

// The middle of list entry `index`, in the list's client coordinates.
LPARAM itemMiddle(HWND list, int index) {
    RECT item{};
    if (::SendMessageA(list, LB_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)) == LB_ERR)
        fail("no list entry " + std::to_string(index));
    return MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
}

void clickItem(HWND list, int index) {
    const LPARAM at = itemMiddle(list, index);
    ::PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::PostMessageA(list, WM_LBUTTONUP, 0, at);
}

BOOL CALLBACK findShownMenu(HWND hwnd, LPARAM found) {
    if (!::IsWindowVisible(hwnd) || className(hwnd) != kMenuClass) return TRUE;
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
}

bool menuShown() {
    bool found = false;
    ::EnumWindows(findShownMenu, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Waits until a menu shows (`shown`) or until none does.
void waitForMenu(bool shown) {
    for (int tick = 0; menuShown() != shown; ++tick) {
        if (tick >= kDefaultWaitSeconds * 10) fail(shown ? "no menu" : "the menu is still there");
        ::Sleep(100);
    }
}

void rightClickItem(HWND list, int index) {
    const LPARAM at = itemMiddle(list, index);
    ::PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
    ::PostMessageA(list, WM_RBUTTONUP, 0, at);
    waitForMenu(true);
}

// Posted, not sent: the click may start a nested modal loop in the program.
void press(HWND button) { ::PostMessageA(button, BM_CLICK, 0, 0); }

INPUT keyInput(WORD key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.dwFlags = flags;
    return input;
}

// A key typed on the keyboard, with `modifier` (Alt, Ctrl) held down unless
// it is 0: it reaches the focused control of the window, brought to the
// front, through the system's input queue.
void pressKey(HWND window, WORD key, WORD modifier = 0) {
    ::SetForegroundWindow(window);
    ::Sleep(100);
    std::vector<INPUT> inputs;
    if (modifier) inputs.push_back(keyInput(modifier, 0));
    inputs.push_back(keyInput(key, 0));
    inputs.push_back(keyInput(key, KEYEVENTF_KEYUP));
    if (modifier) inputs.push_back(keyInput(modifier, KEYEVENTF_KEYUP));
    if (::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
        fail("cannot type");
}

BOOL CALLBACK findEdit(HWND hwnd, LPARAM param) {
    if (className(hwnd) != "Edit") return TRUE;
    *reinterpret_cast<HWND*>(param) = hwnd;
    return FALSE;
}

// The file name box is an edit control, or an edit inside a combo box.
HWND chooserFileName(HWND chooser) {
    if (HWND edit = ::GetDlgItem(chooser, kChooserFileName)) return edit;
    HWND edit = nullptr;
    if (HWND combo = ::GetDlgItem(chooser, kChooserFileNameCombo))
        ::EnumChildWindows(combo, findEdit, reinterpret_cast<LPARAM>(&edit));
    if (!edit) fail("the chooser has no file name box");
    return edit;
}

void choose(HWND chooser, const std::string& path) {
    HWND edit = chooserFileName(chooser);
    ::SendMessageA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    if (windowText(edit) != path) fail("the file name box does not take \"" + path + "\"");
    press(control(chooser, IDOK));
}

void printFilters(HWND chooser) {
    HWND types = control(chooser, kChooserFileTypes);
    const int count = static_cast<int>(::SendMessageA(types, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        std::printf("%s\n", textOf(types, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<WPARAM>(i), true).c_str());
    }
}

// Windows Help's request, as WinHelp sends it in WM_COPYDATA.
struct HelpRequest {
    WORD size;
    WORD command;
    LONG data;
    LONG reserved;
    WORD fileNameOffset;
    WORD dataOffset;
};

std::string g_helpRequest;

LRESULT CALLBACK helpWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        if (data->cbData >= sizeof(HelpRequest)) {
            const auto* request = static_cast<const HelpRequest*>(data->lpData);
            const char* file = static_cast<const char*>(data->lpData) + request->fileNameOffset;
            char line[400];
            std::snprintf(line, sizeof line, "command %u context 0x%lX file %s", request->command,
                          static_cast<unsigned long>(request->data), request->fileNameOffset ? file : "");
            g_helpRequest = line;
        }
        return TRUE;
    }
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

// Registers the window that WinHelp looks for, says "ready", and waits for
// the first request.
void serveHelp(int seconds) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = helpWindowProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "MS_WINHELP";
    if (!::RegisterClassA(&windowClass)) fail("cannot register MS_WINHELP");
    HWND window = ::CreateWindowA("MS_WINHELP", "Help", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    if (!window) fail("cannot create the help window");
    std::printf("ready\n");
    std::fflush(stdout);
    const DWORD end = ::GetTickCount() + static_cast<DWORD>(seconds) * 1000;
    while (g_helpRequest.empty() && ::GetTickCount() < end) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
        ::Sleep(20);
    }
    ::DestroyWindow(window);
    if (g_helpRequest.empty()) fail("no help request");
    std::printf("%s\n", g_helpRequest.c_str());
}

int number(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 0)); }

int run(const std::vector<std::string>& args) {
    if (args.size() < 2) fail("usage: ui_driver ACTION CAPTION ...");
    const std::string& action = args[0];
    const std::string& caption = args[1];
    const auto argument = [&](std::size_t i) {
        if (args.size() <= i) fail(action + ": missing argument");
        return args[i].c_str();
    };

    if (action == "wait") {
        waitForWindow(caption, args.size() > 2 ? number(argument(2)) : kDefaultWaitSeconds);
    } else if (action == "gone") {
        const int seconds = args.size() > 2 ? number(argument(2)) : kDefaultWaitSeconds;
        for (int tick = 0; findWindow(caption); ++tick) {
            if (tick >= seconds * 10) fail("window \"" + caption + "\" is still there");
            ::Sleep(100);
        }
    } else if (action == "children") {
        HWND window = waitForWindow(caption);
        ::EnumChildWindows(window, printChild, reinterpret_cast<LPARAM>(window));
    } else if (action == "owner") {
        std::printf("%s\n", captionOf(::GetWindow(waitForWindow(caption), GW_OWNER)).c_str());
    } else if (action == "list") {
        printList(control(waitForWindow(caption), number(argument(2))));
    } else if (action == "top") {
        std::printf("%d\n", static_cast<int>(::SendMessageA(control(waitForWindow(caption), number(argument(2))),
                                                            LB_GETTOPINDEX, 0, 0)));
    } else if (action == "click-item") {
        clickItem(control(waitForWindow(caption), number(argument(2))), number(argument(3)));
    } else if (action == "right-click-item") {
        rightClickItem(control(waitForWindow(caption), number(argument(2))), number(argument(3)));
    } else if (action == "key-for-menu") {
        pressKey(waitForWindow(caption), static_cast<WORD>(number(argument(2))));
        waitForMenu(true);
    } else if (action == "menu-key") {
        pressKey(waitForWindow(caption), static_cast<WORD>(number(argument(2))));
        waitForMenu(false);
    } else if (action == "press") {
        const int id = number(argument(2));
        press(control(waitForWindow(caption, kDefaultWaitSeconds, id), id));
    } else if (action == "key") {
        pressKey(waitForWindow(caption), static_cast<WORD>(number(argument(2))));
    } else if (action == "alt-key") {
        pressKey(waitForWindow(caption), static_cast<WORD>(number(argument(2))), VK_MENU);
    } else if (action == "ctrl-key") {
        pressKey(waitForWindow(caption), static_cast<WORD>(number(argument(2))), VK_CONTROL);
    } else if (action == "syscommand") {
        ::PostMessageA(waitForWindow(caption), WM_SYSCOMMAND, static_cast<WPARAM>(number(argument(2))), 0);
    } else if (action == "choose") {
        choose(waitForWindow(caption), argument(2));
    } else if (action == "hold-file") {
        HANDLE file = ::CreateFileA(caption.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) fail("cannot open " + caption);
        std::printf("ready\n");
        std::fflush(stdout);
        ::Sleep(static_cast<DWORD>(number(argument(2))) * 1000);
        ::CloseHandle(file);
    } else if (action == "help-server") {
        serveHelp(number(caption.c_str()));
    } else if (action == "filters") {
        printFilters(waitForWindow(caption));
    } else {
        fail("unknown action " + action);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    const int result = run(args);
    std::fflush(stdout);
    return result;
}
