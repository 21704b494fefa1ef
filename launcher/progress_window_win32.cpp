#include "launcher/progress_window_win32.h"

#include "launcher/game_name_win32.h"
#include "launcher/host_window_name.h"

namespace kesh {

namespace {

// A ':' cannot be in a file name, so no host window's class (the exe's name)
// is ever this one.
constexpr wchar_t kClassName[] = L"Kesh:Progress";
constexpr int kIconGroup = 101;

// The client area, in pixels at the system's scale.
constexpr int kWidth = 420;
constexpr int kHeight = 128;
constexpr int kMargin = 16;
constexpr int kTextLeft = 64;
constexpr int kBarTop = 60;
constexpr int kBarHeight = 18;
constexpr int kPercentWidth = 48;
constexpr int kButtonWidth = 88;
constexpr int kButtonHeight = 26;

constexpr DWORD kStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

bool RegisterOnce(HINSTANCE instance, HICON icon, HICON smallIcon, WNDPROC procedure) {
    WNDCLASSEXW existing = {};
    existing.cbSize = sizeof existing;
    if (GetClassInfoExW(instance, kClassName, &existing)) return true;
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.hIcon = icon;
    windowClass.hIconSm = smallIcon;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
}

HWND Child(HWND parent, HINSTANCE instance, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y,
           int width, int height, int id) {
    HWND child = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    if (child != nullptr)
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), 0);
    return child;
}

// Centred on the screen's work area (beside the taskbar).
POINT CentredOrigin(int width, int height) {
    RECT area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    return {area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
}

HICON LoadGameIcon(HINSTANCE instance, int metric) {
    const int size = GetSystemMetrics(metric);
    return static_cast<HICON>(
        LoadImageW(instance, MAKEINTRESOURCEW(kIconGroup), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

// Whether text is the host window's name (launcher/host_window_name.h), as
// a search by title compares it: without regard to letter case.
bool IsHostWindowName(HINSTANCE instance, const wchar_t* text) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    wchar_t name[MAX_PATH];
    return MultiByteToWideChar(CP_ACP, 0, HostWindowName(path).c_str(), -1, name, MAX_PATH) != 0 &&
           lstrcmpiW(text, name) == 0;
}

}  // namespace

ProgressWindow::ProgressWindow(HINSTANCE instance, DWORD startTick) : m_instance(instance), m_startTick(startTick) {}

ProgressWindow::~ProgressWindow() { Close(); }

bool ProgressWindow::Advance(uint64_t bytes) {
    m_done += bytes;
    if (m_window == nullptr) {
        if (m_openFailed || GetTickCount() - m_startTick < kShowAfterMs) return !m_cancelled;
        // A window that cannot be made changes nothing about the work.
        if (!Open()) {
            m_openFailed = true;
            return true;
        }
    }
    Pump();
    if (GetTickCount() - m_lastRepaint >= kRepaintMs) Repaint();
    return !m_cancelled;
}

void ProgressWindow::Close() {
    if (m_quitPending) {
        m_quitPending = false;
        PostQuitMessage(m_quitCode);
    }
    if (m_window != nullptr) DestroyWindow(m_window);
    m_window = nullptr;
    m_percent = nullptr;
    if (m_icon != nullptr) DestroyIcon(m_icon);
    if (m_smallIcon != nullptr) DestroyIcon(m_smallIcon);
    m_icon = m_smallIcon = nullptr;
}

bool ProgressWindow::Open() {
    m_icon = LoadGameIcon(m_instance, SM_CXICON);
    m_smallIcon = LoadGameIcon(m_instance, SM_CXSMICON);
    if (!RegisterOnce(m_instance, m_icon, m_smallIcon, &Procedure)) return false;
    wchar_t name[256];
    GameName(m_instance, name, sizeof name / sizeof name[0]);
    if (name[0] == L'\0') lstrcpynW(name, L"the game", sizeof name / sizeof name[0]);
    // wsprintfW writes at most 1024 characters; the name has at most 255.
    // One more character is room for the ellipsis added below.
    wchar_t text[401];
    wsprintfW(text, m_exporting ? L"Exporting the media of %s\u2026" : L"Preparing %s\u2026", name);
    // An exe named after this very text: one more character keeps the
    // title apart from the host window's name.
    if (IsHostWindowName(m_instance, text)) lstrcatW(text, L"\u2026");

    RECT frame = {0, 0, kWidth, kHeight};
    AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const POINT origin = CentredOrigin(width, height);
    m_window = CreateWindowExW(0, kClassName, text, kStyle, origin.x, origin.y, width, height, nullptr, nullptr,
                               m_instance, this);
    if (m_window == nullptr) return false;
    const int textWidth = kWidth - kTextLeft - kMargin;
    Child(m_window, m_instance, L"STATIC", text, SS_LEFT | SS_NOPREFIX, kTextLeft, kMargin, textWidth,
          kBarTop - kMargin - 6, 0);
    m_bar = {kTextLeft, kBarTop, kWidth - kMargin - kPercentWidth - 8, kBarTop + kBarHeight};
    m_percent = Child(m_window, m_instance, L"STATIC", L"", SS_RIGHT | SS_NOPREFIX, kWidth - kMargin - kPercentWidth,
                      kBarTop + 2, kPercentWidth, kBarHeight, 0);
    HWND cancel =
        Child(m_window, m_instance, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, kWidth - kMargin - kButtonWidth,
              kHeight - kMargin + 4 - kButtonHeight, kButtonWidth, kButtonHeight, IDCANCEL);
    SendMessageW(m_window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
    SendMessageW(m_window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_smallIcon));
    m_shownPermille = 1001;  // anything the first repaint will not find
    Repaint();
    ShowWindow(m_window, SW_SHOWNORMAL);
    SetForegroundWindow(m_window);
    if (cancel != nullptr) SetFocus(cancel);
    UpdateWindow(m_window);
    return true;
}

void ProgressWindow::Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // Not ours: kept for the loop that runs after the work (Close).
            if (!m_quitPending) m_quitCode = static_cast<int>(message.wParam);
            m_quitPending = true;
            continue;
        }
        // Tab between controls, Escape and Enter on Cancel, as in any dialog.
        if (m_window != nullptr && IsDialogMessageW(m_window, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

unsigned ProgressWindow::Permille() const {
    if (m_total == 0) return 0;
    return m_done >= m_total ? 1000u : static_cast<unsigned>(m_done * 1000 / m_total);
}

void ProgressWindow::Repaint() {
    m_lastRepaint = GetTickCount();
    const unsigned permille = Permille();
    if (permille == m_shownPermille) return;
    m_shownPermille = permille;
    wchar_t percent[8];
    wsprintfW(percent, L"%u%%", permille / 10);
    if (m_percent != nullptr) SetWindowTextW(m_percent, percent);
    InvalidateRect(m_window, &m_bar, FALSE);
    UpdateWindow(m_window);
}

void ProgressWindow::Paint(HWND window) {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(window, &paint);
    if (m_icon != nullptr) DrawIconEx(dc, kMargin, kMargin, m_icon, 32, 32, 0, nullptr, DI_NORMAL);
    FrameRect(dc, &m_bar, GetSysColorBrush(COLOR_BTNSHADOW));
    RECT inner = {m_bar.left + 1, m_bar.top + 1, m_bar.right - 1, m_bar.bottom - 1};
    const LONG shown = m_shownPermille > 1000 ? 0 : static_cast<LONG>(m_shownPermille);
    const LONG filled = inner.left + (inner.right - inner.left) * shown / 1000;
    RECT done = {inner.left, inner.top, filled, inner.bottom};
    RECT rest = {filled, inner.top, inner.right, inner.bottom};
    FillRect(dc, &done, GetSysColorBrush(COLOR_HIGHLIGHT));
    FillRect(dc, &rest, GetSysColorBrush(COLOR_WINDOW));
    EndPaint(window, &paint);
}

LRESULT CALLBACK ProgressWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<ProgressWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
        case WM_PAINT: self->Paint(window); return 0;
        // Sent by a program that took this window for the host window: the
        // title stays, and the sender sees the text refused.
        case WM_SETTEXT: return FALSE;
        case WM_COMMAND:
            if (LOWORD(wParam) != IDCANCEL) break;
            [[fallthrough]];
        case WM_CLOSE:
            // The work stops at its next piece and takes everything back; the
            // window goes with it.
            self->m_cancelled = true;
            if (HWND cancel = GetDlgItem(window, IDCANCEL)) EnableWindow(cancel, FALSE);
            return 0;
        default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace kesh
