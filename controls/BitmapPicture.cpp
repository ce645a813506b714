#include "controls/BitmapPicture.h"

#include "framework/DrawingSurface.h"

IMPLEMENT_RUNTIME_CLASS(CBitmapPicture, CStatic)

void CBitmapPicture::OnPaint() {
    CPaintSurface surface(this);
    // Loaded at every paint and released at its end; nothing is cached.
    CBitmap bitmap;
    if (bitmap.LoadBitmap(static_cast<unsigned>(m_bitmapId) & 0xFFFFu)) {
        const CRect client = GetClientRect();
        surface.DrawBitmap(client.left, client.top, bitmap);
    }
}
