/*
 * Keeps an on/off state and paints it through DrawItem. A mouse or space release changes the state
 * directly, before the base class handles the release; a double click goes through Flip, which
 * only leaves a request in m_flipPending for DrawItem to carry out. A draw can therefore change
 * the state as well as show it.
 */
#include "controls/ToggleSwitch.h"

#include "controls/DrawingRules.h"
#include "controls/Palette.h"
#include "framework/DrawingSurface.h"

IMPLEMENT_RUNTIME_CLASS(CToggleSwitch, CButton)

void CToggleSwitch::SetState(int value) {
    m_state = value;
    Invalidate(true);
    UpdateWindow();
}

void CToggleSwitch::Flip() {
    // A flag and not a count: two calls before the next draw make one flip.
    m_flipPending = 1;
    Invalidate(false);
    UpdateWindow();
}

void CToggleSwitch::DrawItem(const CDrawItem& item) {
    if (m_flipPending != 0) {
        m_flipPending = 0;
        m_state = m_state == 0 ? 1 : 0;
    }
    CDrawingSurface& surface = *item.pSurface;
    const COLORREF face = PaletteColor(PAL_BTNFACE);
    const COLORREF highlight = PaletteColor(PAL_BTNHIGHLIGHT);
    const COLORREF shadow = PaletteColor(PAL_BTNSHADOW);
    const CBrush previousBrush = surface.SelectBrush(CBrush(face));
    surface.SelectWindowFont(GetParent());

    CRect r = item.rcItem;
    const CPen previousPen = surface.SelectPen(CPen::BlackPen());
    // This fills the whole item with the face brush, so Flip and the mouse release can invalidate
    // without erasing.
    surface.Rectangle(r);

    // Held down, the switch looks pressed in, whatever its state.
    const bool held = (item.itemState & ODS_SELECTED) != 0;
    const bool sunken = m_state == 1 || held;
    r.DeflateRect(2);
    DrawTwoColourFrame(surface, r, sunken ? shadow : highlight, sunken ? highlight : shadow);

    const std::string& caption = m_state != 0 ? m_onCaption : m_offCaption;
    r.DeflateRect(1);
    // For an 80 by 24 item at 0, 0 the text area is 74 by 18 from 3, 3; a 30 by 12 caption starts
    // at 25, 6, or at 26, 7 while held.
    CPoint at = CentreText(r, surface.GetTextExtent(caption));
    if (held) {
        at.x += 1;
        at.y += 1;
    }
    surface.SetBkColor(face);
    surface.ExtTextOut(at.x, at.y, ETO_OPAQUE | ETO_CLIPPED, r, caption);

    surface.SelectPen(previousPen);
    surface.SelectBrush(previousBrush);
    surface.SelectSystemFont();
}

void CToggleSwitch::OnLButtonUp(unsigned flags, CPoint point) {
    // A completed click: the state flips first, so the released look and
    // the owner's clicked notification both see the new state.
    if (IsTracking() && GetClientRect().PtInRect(point)) {
        m_state = m_state == 0 ? 1 : 0;
    }
    CButton::OnLButtonUp(flags, point);
    Invalidate(false);
    UpdateWindow();
}

void CToggleSwitch::OnKeyUp(int key) {
    if (key == kSpaceKey && IsSpaceHeld()) {
        m_state = m_state == 0 ? 1 : 0;
    }
    CButton::OnKeyUp(key);
}

void CToggleSwitch::OnLButtonDblClk(unsigned flags, CPoint point) {
    if (GetClientRect().PtInRect(point)) {
        Flip();
        if (CWindow* parent = GetParent()) {
            // A posted mouse message carries its point in the receiver's client coordinates, so
            // the point is converted by way of the screen.
            CPoint inParent = point;
            ClientToScreen(inParent);
            parent->ScreenToClient(inParent);
            parent->PostMessage(CWindowMessage::LeftButtonDoubleClick, flags,
                                MakePointParam(inParent));
        }
    }
    CButton::OnLButtonDblClk(flags, point);
}
