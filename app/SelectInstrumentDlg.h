// The Select Instrument dialog: the user chooses one of the instruments
// found, listed in the order the search gave them, the first selected.
#pragma once

#include "framework/Dialog.h"

#include <string>
#include <vector>

class CSelectInstrumentDlg : public CDialog {
    DECLARE_RUNTIME_CLASS(CSelectInstrumentDlg)

public:
    CSelectInstrumentDlg(CWindow* parent, const std::vector<std::string>& names, int count);

    // Runs the dialog owned by the parent it was made with.
    int DoModal() { return CDialog::DoModal(m_pParent); }

    bool OnInitDialog() override;
    void OnOK() override;

    const std::vector<std::string>& m_names;
    int m_count;
    // The name chosen with OK; empty until then.
    std::string m_choice;

private:
    CWindow* m_pParent;
};
