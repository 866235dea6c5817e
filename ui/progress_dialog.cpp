/*
 * Runs a modal window driven by a 100 ms timer. Each tick polls the background lighting without
 * waiting, then either closes the window or refreshes the text and bar. Cancel only asks the
 * lighting to stop. The window closes once the lighting reports it has ended, with IDCANCEL if
 * Cancel was pressed and IDOK otherwise.
 */
#include "ui/progress_dialog.h"

#include <algorithm>

#include "lighting/progress_text.h"
#include "ui/resource.h"

namespace {

constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMilliseconds = 100;
constexpr int kBarSteps = 1000;

// Scales statics done to 0..kBarSteps: 37 of 200 gives 37 * 1000 / 200 = 185. Done is clamped to
// the total, and a zero total gives 0. The 64-bit product keeps done * 1000 from overflowing.
int barPosition(const vesmarel::LightingProgress& progress) {
    const std::uint64_t total = progress.staticsToLight;
    const std::uint64_t done = std::min<std::uint64_t>(progress.staticsDone, total);
    return total == 0 ? 0 : static_cast<int>(done * kBarSteps / total);
}

}  // namespace

CProgressDialog::CProgressDialog(BackgroundLighting& lighting, CWnd* parent)
    : CDialog(IDD_PROGRESS, parent), m_lighting(lighting) {}

void CProgressDialog::DoDataExchange(CDataExchange* pDX) {
    DDX_Control(pDX, IDC_PROGRESS_TEXT, m_text);
    DDX_Control(pDX, IDC_PROGRESS_BAR, m_bar);
    DDX_Control(pDX, IDCANCEL, m_cancel);
}

BOOL CProgressDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    if (endIfLightingEnded()) return FALSE;  // ended meanwhile: never shown
    m_bar.SetRange32(0, kBarSteps);
    showProgress();
    ::SetTimer(m_hWnd, kRefreshTimer, kRefreshMilliseconds, nullptr);
    return TRUE;  // the focus goes to Cancel
}

// Enter: the lighting goes on.
void CProgressDialog::OnOK() {}

// The rooms cannot be put back before the lighting has let go of them: the
// window stays, with Cancel greyed, until it has.
void CProgressDialog::OnCancel() {
    if (m_cancelled) return;
    m_cancelled = true;
    m_lighting.stop();
    m_cancel.EnableWindow(FALSE);
}

bool CProgressDialog::OnTimer(UINT_PTR id) {
    if (id != kRefreshTimer) return false;
    if (!endIfLightingEnded()) showProgress();
    return true;
}

bool CProgressDialog::endIfLightingEnded() {
    // A zero wait only polls, so the dialog's thread never blocks here.
    if (!m_lighting.endedWithin(std::chrono::milliseconds(0))) return false;
    ::KillTimer(m_hWnd, kRefreshTimer);
    EndDialog(m_cancelled ? IDCANCEL : IDOK);
    return true;
}

void CProgressDialog::showProgress() {
    const vesmarel::LightingProgress& progress = m_lighting.progress();
    const std::string text = vesmarel::lightingProgressText(progress, m_lighting.seconds());
    if (text != m_shownText) {
        m_text.SetWindowText(text.c_str());
        m_shownText = text;
    }
    m_bar.SetPos(barPosition(progress));
}
