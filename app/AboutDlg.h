// The About dialog: the program's name, version and what it requires.
#pragma once

#include "framework/Dialog.h"

class CAboutDlg : public CDialog {
    DECLARE_RUNTIME_CLASS(CAboutDlg)

public:
    CAboutDlg();
};
