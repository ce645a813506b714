/*
 * Fills the list from the caller's names, which are held by reference and must outlive the dialog,
 * and hands the pick back in m_choice.
 */
#include "app/SelectInstrumentDlg.h"

#include "framework/Controls.h"
#include "res/ResourceIds.h"

IMPLEMENT_RUNTIME_CLASS(CSelectInstrumentDlg, CDialog)

CSelectInstrumentDlg::CSelectInstrumentDlg(CWindow* parent, const std::vector<std::string>& names,
                                           int count)
    : CDialog(IDD_SELECT_INSTRUMENT), m_names(names), m_count(count), m_pParent(parent) {}

bool CSelectInstrumentDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_INSTRUMENT_LIST));
    // A count of 5 with 3 names lists 3; a zero or negative count lists none.
    const auto count = std::min<std::size_t>(m_names.size(), m_count > 0 ? m_count : 0);
    for (std::size_t i = 0; i < count; ++i) {
        list->AddString(m_names[i]);
    }
    list->SetCurSel(0);
    return true;
}

void CSelectInstrumentDlg::OnOK() {
    const auto* list = static_cast<CComboBox*>(GetDlgItem(IDC_INSTRUMENT_LIST));
    // Stored before the dialog ends, because OpenSession reads it once DoModal returns IDOK.
    m_choice = list->GetLBText(list->GetCurSel());
    EndDialog(IDOK);
}
