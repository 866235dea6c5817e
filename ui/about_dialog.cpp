/*
 * Binds the About box to its IDD_ABOUTBOX template through CDialog.
 */
#include "ui/about_dialog.h"

#include "ui/resource.h"

CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUTBOX) {}
