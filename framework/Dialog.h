// Dialogs built from templates in dialog units: modal with their own loop,
// or modeless children; data exchange with their controls.
#pragma once

#include "framework/Window.h"
#include "res/Templates.h"

#include <functional>
#include <memory>
#include <string>

class CDialog;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Which way the data goes: towards the fields (save) or towards the controls.
class CDataExchange {
public:
    CDataExchange(CDialog* dialog, bool saveAndValidate)
        : m_pDlgWnd(dialog), m_bSaveAndValidate(saveAndValidate) {}
    CDialog* m_pDlgWnd;
    bool m_bSaveAndValidate;
};

// Attaches the control object to the dialog's control, the first time only.
void ExchangeControl(CDataExchange* pDX, unsigned id, CWindow& control);
// An edit's whole text.
void ExchangeText(CDataExchange* pDX, unsigned id, std::string& value);
// A combo box's text. Towards the control: the first list entry that begins
// with the text, ignoring case, is selected; without one the edit gets the text.
void ExchangeComboText(CDataExchange* pDX, unsigned id, std::string& value);

class CDialog : public CWindow {
    DECLARE_RUNTIME_CLASS(CDialog)

public:
    explicit CDialog(const DialogTemplate& dialogTemplate);
    // The program's template with this resource id; an unknown id gives an
    // empty dialog, which Create and DoModal refuse.
    explicit CDialog(unsigned templateId);
    ~CDialog() override;

    // A modeless child of the parent's client area, at the template's position.
    bool Create(CWindow* parent);
    // Runs the dialog in a loop of its own; IDOK or IDCANCEL.
    int DoModal(CWindow* owner);
    void EndDialog(int result);

    // Runs data exchange, then answers whether the framework is to set the focus.
    virtual bool OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();
    virtual void DoDataExchange(CDataExchange* pDX);
    bool UpdateData(bool saveAndValidate = true);

    void CheckRadioButton(unsigned firstId, unsigned lastId, unsigned checkId);
    // The checked button of the range, or 0.
    unsigned GetCheckedRadioButton(unsigned firstId, unsigned lastId) const;

    const DialogTemplate& GetTemplate() const { return m_template; }
    // The dialog font's base units: average character width and character height.
    CSize GetBaseUnits() const { return m_baseUnits; }
    CRect MapDialogRect(const CRect& units) const;

    bool OnCommand(unsigned id, CNotification code) override;

    // A test's hand on modal dialogs: called once the dialog has initialised,
    // inside its loop. Null restores the real user.
    using ModalHook = std::function<void(CDialog&)>;
    static void SetModalHook(ModalHook hook);

private:
    bool Build(QWidget* parentWidget, bool topLevel);
    void BuildControls();

    const DialogTemplate& m_template;
    std::unique_ptr<CFont> m_font;
    CSize m_baseUnits{1, 1};
    class QEventLoop* m_pModalLoop = nullptr;
    bool* m_pEnded = nullptr; // EndDialog came, maybe before the loop ran
    int m_modalResult = IDCANCEL;
};

// Dialog units to pixels with base units, rounded as the platform does.
int DialogUnitsToPixels(int units, int baseUnit, int divisor);

// The templates' font: its base units are those of the font the templates
// were laid out for, 6 x 13 at 8 points, and it is drawn in a stand-in face
// at the size at which the templates' texts fit their boxes.
CSize DialogBaseUnits(int pointSize);
CFont DialogFont(int pointSize);
// The stand-in face taken; empty when none is installed (a default face then).
std::string DialogFaceName();
