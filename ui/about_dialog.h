// The About box: the program's icon, name and version line.
#pragma once

#include "ui/framework/dialog.h"

class CAboutDialog : public CDialog {
public:
    CAboutDialog();
};
