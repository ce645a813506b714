// A display field: a static control drawn as a box with a two-colour 3-D
// frame, a flat fill and one line of centred text. Sunken with the dark
// colour at the top left, raised with the colours the other way round.
#pragma once

#include "framework/Controls.h"

#include <string>

class CFont;

class CReadout : public CStatic {
    DECLARE_RUNTIME_CLASS(CReadout)

public:
    CReadout(COLORREF fillColor, COLORREF textColor, COLORREF frameTopLeft,
             COLORREF frameBottomRight, int framed, const CFont* pFont, CWindow* pOwner);
    ~CReadout() override;

    // Stores a copy of the text and redraws it at once, outside a paint request.
    void SetText(const std::string& text);
    const std::string& GetText() const { return m_text; }

    void OnPaint() override;

private:
    // The font rule: the owner's font, then the readout's own font over it.
    void SelectTextFont(CDrawingSurface& surface) const;

    std::string m_text;
    COLORREF m_fillColor;
    COLORREF m_textColor;

public:
    // Owners swap these to turn a sunken readout into a raised one.
    COLORREF m_frameTopLeft;
    COLORREF m_frameBottomRight;

private:
    const CFont* m_pFont;
    int m_framed;

public:
    // The window whose font the text uses; set by the owner after attaching.
    CWindow* m_pOwner;
};
