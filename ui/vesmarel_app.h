// The application: one modal showing of the main dialog is the whole run.
#pragma once

#include "ui/framework/win_app.h"

class CVesmarelApp : public CWinApp {
public:
    CVesmarelApp() : CWinApp(nullptr) {}

    BOOL InitInstance() override;
    bool OnCommand(UINT id, const CommandSource& from) override;
};
