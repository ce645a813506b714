/*
 * Gives window objects the behaviour of the platform's controls on top of Qt widgets. Button
 * handlers and combo box methods look up their widget by type at each call, and do nothing or
 * return a neutral value when it is missing or of another kind. An owner-drawn button keeps its
 * state in its CButtonWidget: mouse, key and focus handlers change the flags there, SetPressed
 * turns a changed pressed flag into a draw request, and completed clicks go to the parent's
 * OnCommand.
 */
#include "framework/Controls.h"

#include "framework/DrawingSurface.h"
#include "framework/Widgets.h"

#include <QAbstractButton>
#include <QComboBox>

IMPLEMENT_RUNTIME_CLASS(CButton, CWindow)
IMPLEMENT_RUNTIME_CLASS(CStatic, CWindow)
IMPLEMENT_RUNTIME_CLASS(CEdit, CWindow)
IMPLEMENT_RUNTIME_CLASS(CComboBox, CWindow)

namespace {

// Null for plain and radio buttons, which keeps the handlers below from acting on buttons whose
// pressing and clicking Qt handles itself.
CButtonWidget* OwnerDrawn(const CWindow* window) {
    return dynamic_cast<CButtonWidget*>(window->GetWidget());
}

} // namespace

int CButton::GetCheck() const {
    const auto* button = qobject_cast<QAbstractButton*>(GetWidget());
    return button != nullptr && button->isChecked() ? 1 : 0;
}

void CButton::SetCheck(int check) {
    if (auto* button = qobject_cast<QAbstractButton*>(GetWidget())) {
        // Qt emits clicked for user clicks but not for setChecked, so a change made here sends the
        // parent no command.
        button->setChecked(check != 0);
    }
}

bool CButton::IsPressed() const {
    const CButtonWidget* widget = OwnerDrawn(this);
    return widget != nullptr && widget->m_pressed;
}

bool CButton::IsTracking() const {
    const CButtonWidget* widget = OwnerDrawn(this);
    return widget != nullptr && widget->m_tracking;
}

bool CButton::IsSpaceHeld() const {
    const CButtonWidget* widget = OwnerDrawn(this);
    return widget != nullptr && widget->m_spaceDown;
}

// Draws into the widget's image at once and then asks Qt for a repaint. The state bits are
// gathered afresh each time, so a pressed button with the focus gets ODS_SELECTED and ODS_FOCUS
// together whatever the action is. The item points to a surface local to this call, so DrawItem
// must not keep it.
void CButton::SendDrawRequest(unsigned action) {
    CButtonWidget* widget = OwnerDrawn(this);
    if (widget == nullptr) {
        return;
    }
    CDrawingSurface surface(&widget->Image());
    unsigned state = 0;
    if (widget->m_pressed) {
        state |= ODS_SELECTED;
    }
    if (widget->hasFocus()) {
        state |= ODS_FOCUS;
    }
    if (!widget->isEnabled()) {
        state |= ODS_DISABLED;
    }
    const CDrawItem item{action, state, widget->Id(), GetClientRect(), &surface};
    DrawItem(item);
    widget->update();
}

void CButton::DrawItem(const CDrawItem& item) {
    if (CWindow* parent = GetParent()) {
        parent->OnDrawItem(item.controlId, item);
    }
}

void CButton::PaintRequest() {
    SendDrawRequest(ODA_DRAWENTIRE);
}

void CButton::NotifyParent(CNotification code) {
    CWindow* parent = GetParent();
    const unsigned id = GetDlgCtrlID();
    if (parent != nullptr) {
        // The lambda holds the parent and id instead of the button, and the callers notify as
        // their last step, so nothing here touches the button after the parent's handler has run.
        DispatchMessage([parent, id, code] { parent->OnCommand(id, code); });
    }
}

void CButton::SetPressed(bool pressed) {
    CButtonWidget* widget = OwnerDrawn(this);
    // Only a real change draws; otherwise each mouse move over a held button would issue another
    // request.
    if (widget != nullptr && widget->m_pressed != pressed) {
        widget->m_pressed = pressed;
        SendDrawRequest(ODA_SELECT);
    }
}

void CButton::OnLButtonDown(unsigned, CPoint) {
    CButtonWidget* widget = OwnerDrawn(this);
    if (widget == nullptr) {
        return;
    }
    if (!HasFocus()) {
        SetFocus(); // its focus draw request comes before the pressed one
    }
    SetCapture();
    widget->m_tracking = true;
    SetPressed(true);
}

void CButton::OnMouseMove(unsigned, CPoint point) {
    CButtonWidget* widget = OwnerDrawn(this);
    if (widget != nullptr && widget->m_tracking) {
        // Dragging off the button shows it released and dragging back shows it pressed, while
        // tracking goes on until the button comes up.
        SetPressed(GetClientRect().PtInRect(point));
    }
}

void CButton::OnLButtonUp(unsigned, CPoint point) {
    CButtonWidget* widget = OwnerDrawn(this);
    if (widget == nullptr || !widget->m_tracking) {
        return;
    }
    // Cleared first, so that a mouse move handled from here on cannot press the button again. The
    // released drawing then goes out before the command.
    widget->m_tracking = false;
    ReleaseCapture();
    const bool over = GetClientRect().PtInRect(point);
    SetPressed(false);
    if (over) {
        NotifyParent(CNotification::Clicked);
    }
}

// Starts no tracking, so the release that follows is ignored by OnLButtonUp and adds no second
// Clicked.
void CButton::OnLButtonDblClk(unsigned, CPoint) {
    if (OwnerDrawn(this) != nullptr) {
        NotifyParent(CNotification::DoubleClicked);
    }
}

void CButton::OnKeyDown(int key) {
    CButtonWidget* widget = OwnerDrawn(this);
    // The m_spaceDown test drops the repeats of a held key, and the m_tracking test keeps the
    // space bar out of a mouse press in progress.
    if (widget != nullptr && key == kSpaceKey && !widget->m_tracking && !widget->m_spaceDown) {
        widget->m_spaceDown = true;
        SetPressed(true);
    }
}

void CButton::OnKeyUp(int key) {
    CButtonWidget* widget = OwnerDrawn(this);
    if (widget != nullptr && key == kSpaceKey && widget->m_spaceDown) {
        widget->m_spaceDown = false;
        SetPressed(false);
        NotifyParent(CNotification::Clicked);
    }
}

void CButton::OnSetFocus() {
    SendDrawRequest(ODA_FOCUS);
}

void CButton::OnKillFocus() {
    CButtonWidget* widget = OwnerDrawn(this);
    // Losing the focus with the space bar down cancels the press: the button is drawn released
    // without a Clicked, and the later key release finds the flag cleared.
    if (widget != nullptr && widget->m_spaceDown) {
        widget->m_spaceDown = false;
        SetPressed(false);
    }
    SendDrawRequest(ODA_FOCUS);
}

void CStatic::OnPaint() {
    const auto* widget = dynamic_cast<CStaticWidget*>(GetWidget());
    CPaintSurface surface(this);
    if (widget != nullptr && widget->BlackFrame()) {
        const CPen previousPen = surface.SelectPen(CPen::BlackPen());
        const CBrush previousBrush = surface.SelectBrush(CBrush());
        surface.Rectangle(GetClientRect());
        surface.SelectPen(previousPen);
        surface.SelectBrush(previousBrush);
    }
}

namespace {

QComboBox* Combo(const CWindow* window) {
    return qobject_cast<QComboBox*>(window->GetWidget());
}

} // namespace

int CComboBox::AddString(const std::string& text) {
    QComboBox* combo = Combo(this);
    if (combo == nullptr) {
        return kNone;
    }
    // Adding keeps what the edit field shows.
    const QString edit = combo->currentText();
    const int previous = combo->currentIndex();
    combo->addItem(QString::fromStdString(text));
    // Qt selects the first entry added to an empty box. Setting the earlier index again, -1 in
    // that case, undoes this.
    combo->setCurrentIndex(previous);
    if (combo->isEditable()) {
        // Comes last because a change of the current index rewrites the edit field.
        combo->setEditText(edit);
    }
    return combo->count() - 1;
}

int CComboBox::GetCount() const {
    const QComboBox* combo = Combo(this);
    return combo != nullptr ? combo->count() : 0;
}

int CComboBox::GetCurSel() const {
    const QComboBox* combo = Combo(this);
    return combo != nullptr ? combo->currentIndex() : kNone;
}

void CComboBox::SetCurSel(int index) {
    if (QComboBox* combo = Combo(this)) {
        // An index outside the list clears the selection.
        combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
    }
}

std::string CComboBox::GetLBText(int index) const {
    const QComboBox* combo = Combo(this);
    if (combo == nullptr || index < 0 || index >= combo->count()) {
        return {};
    }
    return combo->itemText(index).toStdString();
}

void CComboBox::ResetContent() {
    if (QComboBox* combo = Combo(this)) {
        combo->clear();
    }
}

// Takes the first match in list order, not the best one: "ab" finds "Abacus" even if "AB" stands
// further down. The result -1 equals CComboBox::kNone, which FindStringPrefix relies on.
int FindComboPrefix(const QComboBox* combo, const QString& text) {
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
            return i;
        }
    }
    return -1;
}

int CComboBox::FindStringPrefix(const std::string& text) const {
    const QComboBox* combo = Combo(this);
    return combo != nullptr ? FindComboPrefix(combo, QString::fromStdString(text)) : kNone;
}

bool CComboBox::IsEditable() const {
    const QComboBox* combo = Combo(this);
    return combo != nullptr && combo->isEditable();
}
