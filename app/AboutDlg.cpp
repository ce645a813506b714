/*
 * Binds the dialog to template IDD_ABOUTBOX; its behaviour comes from CDialog.
 */
#include "app/AboutDlg.h"

#include "res/ResourceIds.h"

IMPLEMENT_RUNTIME_CLASS(CAboutDlg, CDialog)

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}
