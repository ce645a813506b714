/*
 * Draws the program's own controls off a real dialog and compares their pixels, states and
 * notifications with the rules they follow. The first tables test pure functions for colours,
 * centring and lamp geometry. The control tests then attach a control to HostDialog through Place,
 * which sizes and paints it, and read its surface image. Clicks are sent as mouse events, and the
 * dialog logs what its owner handlers hear. The last part checks the bitmaps and icons themselves.
 * Expected text is drawn by TextInk with the same font and surface class, so the tests hold for
 * whichever font is installed.
 */
#include "GuiFixtures.h"
#include "TableTest.h"
#include "controls/BitmapPicture.h"
#include "controls/DrawingRules.h"
#include "controls/DrawnButton.h"
#include "controls/LampButton.h"
#include "controls/Palette.h"
#include "controls/Readout.h"
#include "controls/ToggleSwitch.h"
#include "framework/Application.h"
#include "framework/Dialog.h"
#include "framework/DrawingSurface.h"
#include "framework/FrameWindow.h"
#include "res/Images.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using sfp_test::PrintTo;
using namespace ControlStyle;

// These numbers tie the entries of the dialog template to the controls that SubclassDlgItem
// attaches to them.
constexpr unsigned kLamp = 2001;
constexpr unsigned kDrawn = 2002;
constexpr unsigned kSwitch = 2003;
constexpr unsigned kReadout = 2004;
constexpr unsigned kPicture = 2005;
constexpr unsigned kEdit = 2006;

constexpr COLORREF kGreen = MakeColor(0, 255, 0);
// The same value as the classic button face, so in the lamp tests the area around the lamp and its
// bezel look alike.
constexpr COLORREF kBack = MakeColor(192, 192, 192);
// What GetWindowPixel gives for a pixel that has not been painted. Its top byte is set, so it
// cannot equal a plain colour.
constexpr COLORREF kNothing = 0xFFFFFFFFu;

// Positions and sizes are in dialog units. They decide where a control sits; most tests then give
// it a size in pixels. The edit field is there to hold the focus when a control should start
// without it.
const DialogTemplate kHost{
    950,
    DialogKind::Child,
    nullptr,
    0,
    0,
    260,
    200,
    "MS Sans Serif",
    8,
    false,
    {
        {kLamp, ControlKind::OwnerDrawButton, nullptr, 4, 4, 16, 12, Visible},
        {kDrawn, ControlKind::OwnerDrawButton, nullptr, 4, 30, 80, 20, Visible | TabStop},
        {kSwitch, ControlKind::OwnerDrawButton, "Button2", 4, 60, 75, 14, Visible},
        {kReadout, ControlKind::BlackFrame, nullptr, 4, 90, 60, 12, Visible},
        {kPicture, ControlKind::BlackFrame, nullptr, 100, 4, 56, 24, Visible | TabStop},
        {kEdit, ControlKind::Edit, nullptr, 100, 90, 60, 14, Visible | TabStop | Border},
    }};

class HostDialog : public CDialog {
    DECLARE_MESSAGE_MAP()
public:
    HostDialog() : CDialog(kHost) {}
    std::vector<std::string> log;
    // The handlers below read this pointer, so it must be set before the switch sends anything.
    CToggleSwitch* watched = nullptr;

    // Logs the state at the moment the owner is told, which shows whether the flip came first.
    void OnSwitchClicked() { log.push_back("clicked state=" + std::to_string(watched->m_state)); }
    void OnSwitchDoubleClicked() { log.push_back("double-clicked"); }
    // Hears double clicks that reach the dialog itself; the point is in the dialog's coordinates.
    void OnLButtonDblClk(unsigned, CPoint point) override {
        log.push_back("panel double click state=" + std::to_string(watched->m_state) + " at " +
                      std::to_string(point.x) + "," + std::to_string(point.y));
    }
};

BEGIN_MESSAGE_MAP(HostDialog, CDialog)
ON_CLICKED(kSwitch, OnSwitchClicked)
ON_DOUBLE_CLICKED(kSwitch, OnSwitchDoubleClicked)
END_MESSAGE_MAP()

// The controls on a host dialog in a shown, active frame.
class ControlsTest : public ShownFrameTest {
protected:
    // An EXPECT, because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    ControlsTest() { EXPECT_TRUE(m_host.Create(&m_frame)); }
    // Runs before the base class is torn down, so the dialog goes while its parent frame still
    // exists.
    ~ControlsTest() override { m_host.DestroyWindow(); }

    // Attaches the control, gives it this size in pixels and paints it.
    void Place(CWindow& control, unsigned id, int width, int height) {
        ASSERT_TRUE(control.SubclassDlgItem(id, &m_host));
        const QRect at = control.GetWidget()->geometry();
        // Keeps the corner that the template gave and changes the size alone. Right and bottom are
        // exclusive, so x + width gives exactly the width asked for.
        control.MoveWindow({at.x(), at.y(), at.x() + width, at.y() + height});
        Repaint(control);
    }

    static void Repaint(CWindow& control) {
        // Invalidate merely marks the control; UpdateWindow paints it at once, so the pixels can
        // be read without running the event loop.
        control.Invalidate(true);
        control.UpdateWindow();
    }

    // Returned by value: a QImage shares its data until one side is written to, so later painting
    // does not alter a picture kept for comparison.
    static QImage Pixels(const CWindow& control) { return *control.GetSurfaceImage(); }

    HostDialog m_host;
};

// The pixels of a text in the colour, as a set, drawn as the controls draw it.
std::set<std::pair<int, int>> TextInk(CSize size, const CFont& font, CPoint at, const CRect& clip,
                                      const std::string& text) {
    QImage image(size.cx, size.cy, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    CDrawingSurface surface(&image);
    surface.SelectFont(font);
    surface.SetBkMode(TRANSPARENT_MODE);
    surface.SetTextColor(MakeColor(0, 0, 0));
    // Clipping cuts the expected text where the control would cut it, so texts that do not fit can
    // be compared too.
    surface.ExtTextOut(at.x, at.y, ETO_CLIPPED, clip, text);
    std::set<std::pair<int, int>> ink;
    for (int y = 0; y < size.cy; ++y) {
        for (int x = 0; x < size.cx; ++x) {
            // Counts pixels of exactly this black; a blended edge pixel is left out, as it is in
            // PixelsOfColor.
            if (surface.GetPixel(x, y) == MakeColor(0, 0, 0)) {
                ink.insert({x, y});
            }
        }
    }
    return ink;
}

// Searches the whole surface, frame included. Where the frame may have the colour looked for, use
// InteriorInk instead.
std::set<std::pair<int, int>> PixelsOfColor(const CWindow& control, COLORREF color) {
    std::set<std::pair<int, int>> found;
    const QImage& image = *control.GetSurfaceImage();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (GetWindowPixel(&control, x, y) == color) {
                found.insert({x, y});
            }
        }
    }
    return found;
}

struct PaletteCase {
    const char* name;
    std::uint32_t index;
    COLORREF color;
};

class PaletteColors : public ::testing::TestWithParam<PaletteCase> {};

TEST_P(PaletteColors, GiveTheirColour) {
    EXPECT_EQ(PaletteColor(GetParam().index), GetParam().color);
}

// An index outside the palette gives white and not an error, also at the extremes: -1 becomes
// 0xFFFFFFFF as an unsigned number. Teal carries 2 in its top byte, which marks a palette-relative
// colour; below it are blue 0x80, green 0x80 and red 0.
INSTANTIATE_TEST_SUITE_P(
    Table, PaletteColors,
    ::testing::Values(PaletteCase{"White", PAL_WHITE, 0x00FFFFFF},
                      PaletteCase{"Black", PAL_BLACK, 0x00000000},
                      PaletteCase{"DarkGray", PAL_DKGRAY, 0x00404040},
                      PaletteCase{"Gray", PAL_GRAY, 0x00808080},
                      PaletteCase{"LightGray", PAL_LTGRAY, 0x00C0C0C0},
                      PaletteCase{"TealIsPaletteRelative", PAL_TEAL, 0x02808000},
                      PaletteCase{"ButtonShadowIsClassic", PAL_BTNSHADOW, 0x00808080},
                      PaletteCase{"ButtonHighlightIsClassic", PAL_BTNHIGHLIGHT, 0x00FFFFFF},
                      PaletteCase{"ButtonFaceIsClassic", PAL_BTNFACE, 0x00C0C0C0},
                      PaletteCase{"NineIsWhite", 9, 0x00FFFFFF},
                      PaletteCase{"NegativeIsWhite", static_cast<std::uint32_t>(-1), 0x00FFFFFF},
                      PaletteCase{"LargeIsWhite", 0x80000000u, 0x00FFFFFF}),
    sfp_test::RowName());

TEST(PaletteColors, SystemEntriesAreTheCurrentSystemColours) {
    EXPECT_EQ(PaletteColor(PAL_BTNSHADOW), GetSystemColor(SystemColor::ButtonShadow));
    EXPECT_EQ(PaletteColor(PAL_BTNHIGHLIGHT), GetSystemColor(SystemColor::ButtonHighlight));
    EXPECT_EQ(PaletteColor(PAL_BTNFACE), GetSystemColor(SystemColor::ButtonFace));
    // The palette belongs to the whole application, so it is kept and put back for the tests that
    // follow. The check in between does not end the test, so the restoring line is reached.
    const QPalette saved = QApplication::palette();
    QPalette changed = saved;
    changed.setColor(QPalette::Button, QColor(10, 20, 30));
    QApplication::setPalette(changed);
    EXPECT_EQ(PaletteColor(PAL_BTNFACE), MakeColor(10, 20, 30)) << "read again at each lookup";
    QApplication::setPalette(saved);
}

struct CentreCase {
    const char* name;
    CRect area;
    CSize text;
    CPoint at;
};

class CentringRule : public ::testing::TestWithParam<CentreCase> {};

TEST_P(CentringRule, PlacesTheText) {
    EXPECT_EQ(CentreText(GetParam().area, GetParam().text), GetParam().at);
}

// Worked through: the area (2,2)-(42,18) is 40 x 16, so a 20 x 10 text goes to 2 + 20/2 = 12 and 2
// + 6/2 = 5. One pixel more each way leaves 21 and 7, whose halves round down to the same place. A
// text as wide as the area, or wider, starts at 0 and not at the area's edge 2; height has the
// same rule of its own. An empty text goes to the middle, 3 + 10/2 = 8.
INSTANTIATE_TEST_SUITE_P(
    Table, CentringRule,
    ::testing::Values(CentreCase{"Centred", {2, 2, 42, 18}, {20, 10}, {12, 5}},
                      CentreCase{"HalvesRoundDown", {2, 2, 43, 19}, {20, 10}, {12, 5}},
                      CentreCase{"ExactlyAsWideStartsAtZero", {2, 2, 42, 18}, {40, 10}, {0, 5}},
                      CentreCase{"WiderStartsAtZero", {2, 2, 42, 18}, {60, 10}, {0, 5}},
                      CentreCase{"ExactlyAsHighStartsAtZero", {2, 2, 42, 18}, {20, 16}, {12, 0}},
                      CentreCase{"EmptyText", {3, 3, 13, 13}, {0, 0}, {8, 8}}),
    sfp_test::RowName());

struct LampCase {
    const char* name;
    CRect item;
    LampLayout layout;
};

class LampLayouts : public ::testing::TestWithParam<LampCase> {};

TEST_P(LampLayouts, PlaceSquareShadowAndDisc) {
    // The parts are compared one by one, so that a failure names the part that is off.
    const LampLayout got = ComputeLampLayout(GetParam().item);
    const LampLayout& want = GetParam().layout;
    EXPECT_EQ(got.square, want.square);
    EXPECT_EQ(got.shadowStart, want.shadowStart);
    EXPECT_EQ(got.shadowEnd, want.shadowEnd);
    EXPECT_EQ(got.inset, want.inset);
    EXPECT_EQ(got.disc, want.disc);
}

// In the 24 x 20 row the square has the shorter side, 20, and moves right by (24 - 20)/2 = 2. The
// inset of 4 then puts the disc at (6,4)-(18,16). A width of 25 leaves 5, whose half rounds down
// to 2, so the layout is the same. The inset shrinks with the side, 4 for 20 and 2 for 10, and
// reaches 0 for a side of 4, where the disc fills the square.
INSTANTIATE_TEST_SUITE_P(
    Table, LampLayouts,
    ::testing::Values(
        LampCase{
            "WorkedExample", {0, 0, 24, 20}, {{2, 0, 22, 20}, {4, 17}, {19, 2}, 4, {6, 4, 18, 16}}},
        LampCase{"TallerThanWide",
                 {0, 0, 20, 24},
                 {{0, 2, 20, 22}, {2, 19}, {17, 4}, 4, {4, 6, 16, 18}}},
        LampCase{"Square", {0, 0, 10, 10}, {{0, 0, 10, 10}, {1, 8}, {8, 1}, 2, {2, 2, 8, 8}}},
        LampCase{"OddDifferenceHalvesDown",
                 {0, 0, 25, 20},
                 {{2, 0, 22, 20}, {4, 17}, {19, 2}, 4, {6, 4, 18, 16}}},
        LampCase{"SmallHasNoInset", {0, 0, 4, 4}, {{0, 0, 4, 4}, {0, 3}, {3, 0}, 0, {0, 0, 4, 4}}}),
    sfp_test::RowName());

TEST_F(ControlsTest, LampWorkedExample) {
    CLampButton lamp(kGreen, kBack);
    Place(lamp, kLamp, 24, 20);
    const COLORREF face = PaletteColor(PAL_BTNFACE);
    // The square (2,0)-(22,20) is centred on the longer side; the rest is back colour.
    for (int y = 0; y < 20; ++y) {
        for (int x : {0, 1, 22, 23}) {
            EXPECT_EQ(GetWindowPixel(&lamp, x, y), kBack) << x << "," << y;
        }
    }
    // The disc fills (6,4)-(18,16), outlined in the face colour.
    EXPECT_EQ(GetWindowPixel(&lamp, 12, 10), kGreen);
    // The disc's top edge is at y = 4, where its outline lies. Its fill therefore begins one pixel
    // further in, at y = 5, and on the left at x = 7.
    EXPECT_EQ(GetWindowPixel(&lamp, 12, 5), kGreen);
    EXPECT_EQ(GetWindowPixel(&lamp, 12, 4), face);
    EXPECT_EQ(GetWindowPixel(&lamp, 12, 3), face) << "the bezel between bezel outline and disc";
    EXPECT_EQ(GetWindowPixel(&lamp, 6, 10), face);
    EXPECT_EQ(GetWindowPixel(&lamp, 7, 10), kGreen);
    // Looks at each green pixel, so green spilling over the outline would be found anywhere on the
    // control.
    const auto green = PixelsOfColor(lamp, kGreen);
    for (const auto& [x, y] : green) {
        EXPECT_TRUE(x >= 6 && x < 18 && y >= 4 && y < 16) << x << "," << y;
    }
    // The highlight outline shows at the top and left, the shadow at the bottom and right.
    EXPECT_EQ(GetWindowPixel(&lamp, 12, 0), PaletteColor(PAL_BTNHIGHLIGHT));
    EXPECT_EQ(GetWindowPixel(&lamp, 2, 10), PaletteColor(PAL_BTNHIGHLIGHT));
    EXPECT_EQ(GetWindowPixel(&lamp, 12, 19), PaletteColor(PAL_BTNSHADOW));
    EXPECT_EQ(GetWindowPixel(&lamp, 21, 10), PaletteColor(PAL_BTNSHADOW));
}

TEST_F(ControlsTest, LampShadowLiesOnTheBezelsOwnOutline) {
    CLampButton lamp(kGreen, kBack);
    Place(lamp, kLamp, 24, 20);
    const COLORREF shadow = PaletteColor(PAL_BTNSHADOW);
    const COLORREF highlight = PaletteColor(PAL_BTNHIGHLIGHT);
    // The bezel's outline alone, as the surface draws the ellipse in S.
    QImage alone(24, 20, QImage::Format_ARGB32_Premultiplied);
    // A transparent ground makes sure that the green pixels found are those of the pen.
    alone.fill(Qt::transparent);
    CDrawingSurface surface(&alone);
    surface.SelectPen(CPen(1, kGreen));
    // The empty brush leaves the inside unfilled; otherwise the set would hold the whole ellipse
    // and not its edge.
    surface.SelectBrush(CBrush());
    surface.Ellipse({2, 0, 22, 20});
    std::set<std::pair<int, int>> outline;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 24; ++x) {
            if (surface.GetPixel(x, y) == kGreen) {
                outline.insert({x, y});
            }
        }
    }
    // Highlight and shadow pixels are joined before the comparison. If the shadow were drawn as a
    // slightly different arc, the union would have pixels beside the outline.
    auto bezel = PixelsOfColor(lamp, highlight);
    const auto dark = PixelsOfColor(lamp, shadow);
    bezel.insert(dark.begin(), dark.end());
    EXPECT_EQ(bezel, outline) << "highlight and shadow share the one outline";
    // Points on the lower right part of the outline; the list after this one holds points on the
    // upper left.
    for (const auto& p : std::vector<std::pair<int, int>>{{9, 18}, {20, 7}, {12, 19}, {21, 10}}) {
        EXPECT_EQ(GetWindowPixel(&lamp, p.first, p.second), shadow) << p.first << "," << p.second;
    }
    for (const auto& p : std::vector<std::pair<int, int>>{{12, 0}, {2, 10}, {5, 3}}) {
        EXPECT_EQ(GetWindowPixel(&lamp, p.first, p.second), highlight)
            << p.first << "," << p.second;
    }
}

TEST_F(ControlsTest, LampTallerThanWideSitsInTheMiddle) {
    CLampButton lamp(kGreen, kBack);
    Place(lamp, kLamp, 20, 24);
    // Here the spare length is vertical: (24 - 20)/2 = 2 rows of back colour above the square and
    // 2 below it.
    for (int x = 0; x < 20; ++x) {
        for (int y : {0, 1, 22, 23}) {
            EXPECT_EQ(GetWindowPixel(&lamp, x, y), kBack) << x << "," << y;
        }
    }
    EXPECT_EQ(GetWindowPixel(&lamp, 10, 12), kGreen);
}

TEST_F(ControlsTest, SmallLampDiscCoversTheShadow) {
    CLampButton lamp(kGreen, kBack);
    Place(lamp, kLamp, 4, 4); // d = 4: k is 0
    // With no inset the disc has the bezel's own rectangle and is drawn later, so it hides both of
    // the bezel's colours.
    EXPECT_TRUE(PixelsOfColor(lamp, PaletteColor(PAL_BTNSHADOW)).empty());
    EXPECT_TRUE(PixelsOfColor(lamp, PaletteColor(PAL_BTNHIGHLIGHT)).empty());
    EXPECT_EQ(GetWindowPixel(&lamp, 2, 2), kGreen);
}

TEST_F(ControlsTest, LampLooksTheSamePressedAndFocused) {
    CLampButton lamp(kGreen, kBack);
    Place(lamp, kLamp, 24, 20);
    // The picture at rest is the reference. The checks after the press show that the lamp did take
    // focus and press, so equal pixels mean that it chose not to show them.
    const QImage atRest = Pixels(lamp);
    SendMouse(lamp.GetWidget(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    EXPECT_TRUE(lamp.HasFocus());
    EXPECT_TRUE(lamp.IsPressed());
    EXPECT_EQ(Pixels(lamp), atRest);
    // The last argument gives the buttons still held after the event, which is none after a
    // release.
    SendMouse(lamp.GetWidget(), QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(Pixels(lamp), atRest);
}

TEST_F(ControlsTest, ReadoutSunkenThenRaisedAfterTheSwap) {
    const COLORREF shadow = PaletteColor(PAL_BTNSHADOW);
    const COLORREF highlight = PaletteColor(PAL_BTNHIGHLIGHT);
    // The first two colours are the fill and the text. The third is for the top and left of the
    // frame, the fourth for the bottom and right, so shadow before highlight looks sunken.
    CReadout readout(PaletteColor(PAL_WHITE), PaletteColor(PAL_BLACK), shadow, highlight, 1,
                     nullptr, nullptr);
    Place(readout, kReadout, 40, 16);
    EXPECT_EQ(GetWindowPixel(&readout, 1, 8), shadow);
    EXPECT_EQ(GetWindowPixel(&readout, 2, 8), shadow);
    EXPECT_EQ(GetWindowPixel(&readout, 20, 1), shadow);
    EXPECT_EQ(GetWindowPixel(&readout, 38, 8), highlight);
    EXPECT_EQ(GetWindowPixel(&readout, 20, 14), highlight);
    EXPECT_EQ(GetWindowPixel(&readout, 3, 8), PaletteColor(PAL_WHITE))
        << "the fill starts inside the frame";
    EXPECT_EQ(GetWindowPixel(&readout, 0, 8), kNothing) << "the outer pixel is not painted";
    // Swapping the two members turns sunken into raised, but the screen shows it after the next
    // paint, hence the Repaint.
    std::swap(readout.m_frameTopLeft, readout.m_frameBottomRight);
    Repaint(readout);
    EXPECT_EQ(GetWindowPixel(&readout, 1, 8), highlight);
    EXPECT_EQ(GetWindowPixel(&readout, 38, 8), shadow);
    EXPECT_EQ(GetWindowPixel(&readout, 20, 8), PaletteColor(PAL_WHITE));
}

TEST_F(ControlsTest, ReadoutTextExactlyAsWideAsItsAreaStartsAtTheLeftEdge) {
    CReadout readout(PaletteColor(PAL_WHITE), PaletteColor(PAL_BLACK), PaletteColor(PAL_BTNSHADOW),
                     PaletteColor(PAL_BTNHIGHLIGHT), 1, nullptr, nullptr);
    // Attached without Place, because the size is not known until the text has been measured.
    ASSERT_TRUE(readout.SubclassDlgItem(kReadout, &m_host));
    // The owner supplies the font. Without this, the readout would not match a text measured in
    // the dialog's font.
    readout.m_pOwner = &m_host;
    const std::string text = "1234";
    // One pixel is enough, because this surface measures text and draws nothing.
    QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
    CDrawingSurface measure(&probe);
    measure.SelectFont(m_host.GetFont());
    const CSize extent = measure.GetTextExtent(text);
    const QRect at = readout.GetWidget()->geometry();
    // The text area lies 2 pixels inside the control on each side, so 4 extra pixels make it
    // exactly as wide as the text. The 10 extra rows leave the height free to be centred.
    readout.MoveWindow({at.x(), at.y(), at.x() + extent.cx + 4, at.y() + extent.cy + 10});
    readout.SetText(text);
    Repaint(readout);
    const CSize size{extent.cx + 4, extent.cy + 10};
    const CRect area{2, 2, size.cx - 2, size.cy - 2};
    CRect inside = area; // the fill inside the frame, where the text is cut
    inside.DeflateRect(1);
    const auto ink = PixelsOfColor(readout, MakeColor(0, 0, 0));
    // The expected x is 0, not the area's left edge 2, because a text that fills the width is not
    // centred. The area is 6 rows higher than the text, so y is 2 + 3 = 5.
    EXPECT_EQ(ink, TextInk(size, m_host.GetFont(), {0, 2 + (area.Height() - extent.cy) / 2}, inside,
                           text));
    // Shows that the two positions can be told apart here; otherwise the check above would prove
    // nothing.
    EXPECT_NE(ink, TextInk(size, m_host.GetFont(), {2, 2 + (area.Height() - extent.cy) / 2}, inside,
                           text))
        << "not at the area's left edge";
}

TEST_F(ControlsTest, ReadoutSetTextLeavesTheFrameIntact) {
    CReadout readout(PaletteColor(PAL_WHITE), PaletteColor(PAL_BLACK), PaletteColor(PAL_BTNSHADOW),
                     PaletteColor(PAL_BTNHIGHLIGHT), 1, nullptr, nullptr);
    Place(readout, kReadout, 60, 18);
    readout.m_pOwner = &m_host;
    const QImage before = Pixels(readout);
    // SetText draws at once, so the picture is taken without a repaint.
    readout.SetText("-113");
    const QImage after = Pixels(readout);
    for (int y = 0; y < 18; ++y) {
        for (int x = 0; x < 60; ++x) {
            // The outer pixel and the two frame pixels make 3 on each side. In a 60 x 18 readout
            // that leaves x from 3 to 56 and y from 3 to 14 for the text.
            const bool interior = x >= 3 && x < 57 && y >= 3 && y < 15;
            if (!interior) {
                EXPECT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_FALSE(PixelsOfColor(readout, MakeColor(0, 0, 0)).empty()) << "the text is shown";
    Repaint(readout);
    EXPECT_EQ(Pixels(readout), after) << "a paint request draws the same pixels";
    // An empty text still fills the inside again, which is what removes the old one.
    readout.SetText("");
    EXPECT_TRUE(PixelsOfColor(readout, MakeColor(0, 0, 0)).empty()) << "the old text is gone";
}

struct FitCase {
    const char* name;
    int width;
    int height;
    // The order matters: each text is drawn over the one before, so remains of the old text would
    // show as a difference from the repaint.
    std::vector<std::string> texts; // set one after the other
};

class ReadoutTextThatDoesNotFit : public ControlsTest,
                                  public ::testing::WithParamInterface<FitCase> {};

// SetText draws at once what the next paint request draws again: the same
// pixels, with the text cut inside the frame, also when it does not fit.
TEST_P(ReadoutTextThatDoesNotFit, SetTextDrawsWhatARepaintDraws) {
    CReadout readout(PaletteColor(PAL_WHITE), PaletteColor(PAL_BLACK), PaletteColor(PAL_BTNSHADOW),
                     PaletteColor(PAL_BTNHIGHLIGHT), 1, nullptr, &m_host);
    Place(readout, kReadout, GetParam().width, GetParam().height);
    // Taken before the first text, as the reference for the frame's pixels.
    const QImage empty = Pixels(readout);
    for (const std::string& text : GetParam().texts) {
        readout.SetText(text);
        const QImage set = Pixels(readout);
        Repaint(readout);
        EXPECT_EQ(set, Pixels(readout)) << text;
        // Guards against a readout that drops a text which does not fit: the visible part must be
        // drawn.
        EXPECT_FALSE(PixelsOfColor(readout, MakeColor(0, 0, 0)).empty()) << text << " shows";
        for (int y = 0; y < GetParam().height; ++y) {
            for (int x = 0; x < GetParam().width; ++x) {
                const bool inside =
                    x >= 3 && x < GetParam().width - 3 && y >= 3 && y < GetParam().height - 3;
                if (!inside) {
                    EXPECT_EQ(set.pixel(x, y), empty.pixel(x, y))
                        << text << ": the frame at " << x << "," << y;
                }
            }
        }
    }
}

// The inside is 6 pixels smaller than the control each way. A height of 9 leaves 3 rows and a
// height of 8 leaves 2, less than a line of text, and a width of 14 leaves 8 columns.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadoutTextThatDoesNotFit,
    ::testing::Values(FitCase{"TooWide", 40, 16, {"WWWWWWWWWWWWWW", "MMMMMMMMMMMMMM", "-113"}},
                      FitCase{"TooHigh", 40, 9, {"Wg|", "Ajy", "1"}},
                      FitCase{"TooWideAndTooHigh", 14, 8, {"W|g", "Ajy"}}),
    sfp_test::RowName());

// The colour given and the colour seen are kept apart because the palette-relative teal carries a
// flag in its top byte that the drawn pixel does not have.
struct FillCase {
    const char* name;
    COLORREF fill;
    COLORREF shown;
};

class ReadoutFills : public ControlsTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(ReadoutFills, FillTheInsideOfTheFrameWithTheirColour) {
    CReadout readout(GetParam().fill, PaletteColor(PAL_BLACK), PaletteColor(PAL_BTNSHADOW),
                     PaletteColor(PAL_BTNHIGHLIGHT), 1, nullptr, &m_host);
    Place(readout, kReadout, 30, 20);
    // Covers the full inside of a 30 x 20 readout, 3 pixels in from each edge.
    for (int y = 3; y < 17; ++y) {
        for (int x = 3; x < 27; ++x) {
            EXPECT_EQ(GetWindowPixel(&readout, x, y), GetParam().shown) << x << "," << y;
        }
    }
    // Text is filled in by a different call than a paint request, so it must treat the colour in
    // the same way.
    readout.SetText("");
    EXPECT_EQ(GetWindowPixel(&readout, 15, 10), GetParam().shown) << "and SetText too";
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReadoutFills,
    ::testing::Values(FillCase{"White", PaletteColor(PAL_WHITE), MakeColor(255, 255, 255)},
                      FillCase{"LightGray", PaletteColor(PAL_LTGRAY), MakeColor(192, 192, 192)},
                      FillCase{"DarkGray", PaletteColor(PAL_DKGRAY), MakeColor(64, 64, 64)},
                      FillCase{"TealIsPaletteRelative", PaletteColor(PAL_TEAL),
                               MakeColor(0, 128, 128)}),
    sfp_test::RowName());

// A row or column of a control's pixels as letters: '.' where nothing is
// drawn, and S, H, K, F for shadow, highlight, black and the fill.
std::string Profile(const CWindow& control, bool row, int at, COLORREF fill) {
    // With row true, the position at is a y and the letters run from left to right; otherwise it
    // is an x and they run downwards.
    const QImage& image = *control.GetSurfaceImage();
    const int length = row ? image.width() : image.height();
    std::string letters;
    for (int i = 0; i < length; ++i) {
        const COLORREF c = row ? GetWindowPixel(&control, i, at) : GetWindowPixel(&control, at, i);
        // The first match wins, so a fill equal to the shadow or highlight would come out as S or
        // H; the fills used here differ from both. A "?" marks a colour that belongs nowhere.
        letters += c == kNothing                         ? '.'
                   : c == PaletteColor(PAL_BTNSHADOW)    ? 'S'
                   : c == PaletteColor(PAL_BTNHIGHLIGHT) ? 'H'
                   : c == MakeColor(0, 0, 0)             ? 'K'
                   : c == fill                           ? 'F'
                                                         : '?';
    }
    return letters;
}

struct FrameCase {
    const char* name;
    int kind; // 0 readout, 1 drawn button, 2 switch off, 3 switch on
    std::string row;
    std::string column;
};

class FramesOfTheDrawnControls : public ControlsTest,
                                 public ::testing::WithParamInterface<FrameCase> {};

// Across the middle of a 12 x 10 control without text: where each edge of
// the two-colour frame lies, to the pixel, on all four sides.
TEST_P(FramesOfTheDrawnControls, LieWhereTheirLinesPutThem) {
    const COLORREF shadow = PaletteColor(PAL_BTNSHADOW);
    const COLORREF highlight = PaletteColor(PAL_BTNHIGHLIGHT);
    // All three controls are built, but the row decides which one is placed on the dialog and
    // looked at.
    CReadout readout(PaletteColor(PAL_LTGRAY), PaletteColor(PAL_BLACK), shadow, highlight, 1,
                     nullptr, &m_host);
    CDrawnButton button(PaletteColor(PAL_DKGRAY), PaletteColor(PAL_WHITE), shadow, highlight,
                        nullptr);
    CToggleSwitch toggle;
    CWindow* control = nullptr;
    COLORREF fill = 0;
    switch (GetParam().kind) {
    case 0:
        Place(readout, kReadout, 12, 10);
        control = &readout;
        fill = PaletteColor(PAL_LTGRAY);
        break;
    case 1:
        Place(button, kDrawn, 12, 10);
        control = &button;
        fill = PaletteColor(PAL_DKGRAY);
        break;
    default:
        Place(toggle, kSwitch, 12, 10);
        // The state is set after Place, so the switch is attached and SetState can redraw it
        // before the pixels are read.
        toggle.SetState(GetParam().kind == 3 ? 1 : 0);
        control = &toggle;
        fill = PaletteColor(PAL_BTNFACE);
        break;
    }
    // Row 5 and column 6 cross the middle of the control, away from the corners where two edges
    // meet.
    EXPECT_EQ(Profile(*control, true, 5, fill), GetParam().row);
    EXPECT_EQ(Profile(*control, false, 6, fill), GetParam().column);
}

// Each string has one letter per pixel: 12 across and 10 down. All frames are two pixels wide and
// differ in where they start: the readout leaves its outer pixel unpainted, the button starts at
// the very edge, and the switch has a black outline around the frame. On and off swap S and H and
// nothing else.
INSTANTIATE_TEST_SUITE_P(
    Table, FramesOfTheDrawnControls,
    ::testing::Values(FrameCase{"ReadoutTwoPixelsInside", 0, ".SSFFFFFFHH.", ".SSFFFFHH."},
                      FrameCase{"DrawnButtonAtTheEdge", 1, "SSFFFFFFFFHH", "SSFFFFFFHH"},
                      FrameCase{"SwitchOffRaised", 2, "KHHFFFFFFSSK", "KHHFFFFSSK"},
                      FrameCase{"SwitchOnSunken", 3, "KSSFFFFFFHHK", "KSSFFFFHHK"}),
    sfp_test::RowName());

// The white pixels inside a drawn button's frame: exactly its text, in the
// parent's font, centred in the interior.
std::set<std::pair<int, int>> InteriorInk(const CWindow& button, COLORREF color) {
    std::set<std::pair<int, int>> ink;
    const QImage& image = *button.GetSurfaceImage();
    // The two frame pixels on each side are skipped. The highlight is white like the text, so the
    // frame would otherwise be counted as ink.
    for (int y = 2; y < image.height() - 2; ++y) {
        for (int x = 2; x < image.width() - 2; ++x) {
            if (GetWindowPixel(&button, x, y) == color) {
                ink.insert({x, y});
            }
        }
    }
    return ink;
}

TEST_F(ControlsTest, DrawnButtonShowsItsTextCentredInItsTextColour) {
    CDrawnButton power(PaletteColor(PAL_DKGRAY), PaletteColor(PAL_WHITE),
                       PaletteColor(PAL_BTNSHADOW), PaletteColor(PAL_BTNHIGHLIGHT), nullptr);
    Place(power, kDrawn, 136, 30);
    // The 136 x 30 button less its frame of 2 pixels on each side; the text is centred in this and
    // cut at its edge.
    const CRect interior{2, 2, 134, 28};
    for (const std::string text : {"0", "+1.00012E-03", "W"}) {
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        CDrawingSurface measure(&probe);
        measure.SelectFont(m_host.GetFont());
        const CPoint at = CentreText(interior, measure.GetTextExtent(text));
        // TextInk draws in black and the button in white. The comparison is of positions, so the
        // colour does not matter.
        const auto expected = TextInk({136, 30}, m_host.GetFont(), at, interior, text);
        ASSERT_FALSE(expected.empty());
        power.SetText(text);
        // Checked once straight after SetText and again after a paint request, since each draws
        // the text in its own way and both must agree.
        EXPECT_EQ(InteriorInk(power, PaletteColor(PAL_WHITE)), expected) << text << ", set";
        Repaint(power);
        EXPECT_EQ(InteriorInk(power, PaletteColor(PAL_WHITE)), expected) << text << ", painted";
    }
}

TEST_F(ControlsTest, DrawnButtonLooksTheSamePressedFocusedAndAtRest) {
    CDrawnButton power(PaletteColor(PAL_DKGRAY), PaletteColor(PAL_WHITE),
                       PaletteColor(PAL_BTNSHADOW), PaletteColor(PAL_BTNHIGHLIGHT), nullptr);
    Place(power, kDrawn, 136, 30);
    power.SetText("+1.00012E-03");
    // Taken after SetText and before a repaint, so the last check of the test also compares the
    // two ways of drawing.
    const QImage atRest = Pixels(power);
    EXPECT_EQ(GetWindowPixel(&power, 0, 15), PaletteColor(PAL_BTNSHADOW));
    EXPECT_EQ(GetWindowPixel(&power, 135, 15), PaletteColor(PAL_BTNHIGHLIGHT));
    EXPECT_EQ(GetWindowPixel(&power, 2, 2), PaletteColor(PAL_DKGRAY));
    EXPECT_FALSE(PixelsOfColor(power, PaletteColor(PAL_WHITE)).empty());
    SendMouse(power.GetWidget(), QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    EXPECT_TRUE(power.IsPressed());
    EXPECT_TRUE(power.HasFocus());
    EXPECT_EQ(Pixels(power), atRest);
    SendMouse(power.GetWidget(), QEvent::MouseButtonRelease, {5, 5}, Qt::NoButton);
    EXPECT_EQ(Pixels(power), atRest);
    Repaint(power);
    EXPECT_EQ(Pixels(power), atRest) << "SetText drew what a paint request draws";
}

TEST_F(ControlsTest, DrawnButtonSetTextKeepsItsFrame) {
    CDrawnButton unit(PaletteColor(PAL_DKGRAY), PaletteColor(PAL_WHITE),
                      PaletteColor(PAL_BTNSHADOW), PaletteColor(PAL_BTNHIGHLIGHT), nullptr);
    Place(unit, kDrawn, 40, 30);
    const QImage before = Pixels(unit);
    unit.SetText("WWWWWWWWWWWWWW"); // wider than the button: cut at its interior
    const QImage after = Pixels(unit);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            // The frame is what lies within 2 pixels of an edge: columns 0, 1, 38 and 39, and rows
            // 0, 1, 28 and 29.
            if (x < 2 || x >= 38 || y < 2 || y >= 28) {
                EXPECT_EQ(after.pixel(x, y), before.pixel(x, y)) << x << "," << y;
            }
        }
    }
}

// Puts one switch, off and without focus, on the host dialog. The captions are set before Place,
// because Place paints the switch.
class SwitchTest : public ControlsTest {
protected:
    SwitchTest() {
        m_switch.m_offCaption = "ROSC off";
        m_switch.m_onCaption = "ROSC on";
        m_host.watched = &m_switch;
        Place(m_switch, kSwitch, 112, 24);
        // Focus goes to the edit field, so that a focused look does not enter the pixels compared.
        m_host.GetDlgItem(kEdit)->SetFocus();
    }

    QWidget* Widget() { return m_switch.GetWidget(); }

    // The switch's caption pixels as the switch draws them.
    std::set<std::pair<int, int>> CaptionInk(const std::string& caption, int shift = 0) {
        // One pixel of black outline and two of frame leave 3 on each side of the 112 x 24 switch.
        const CRect area{3, 3, 109, 21};
        QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
        CDrawingSurface measure(&probe);
        measure.SelectFont(m_host.GetFont());
        CPoint at = CentreText(area, measure.GetTextExtent(caption));
        at.x += shift;
        at.y += shift;
        return TextInk({112, 24}, m_host.GetFont(), at, area, caption);
    }

    // The point (2,12) is on the inner pixel of the left edge, halfway down. A light left edge
    // makes the switch look raised, a dark one sunken.
    bool Raised() { return GetWindowPixel(&m_switch, 2, 12) == PaletteColor(PAL_BTNHIGHLIGHT); }
    bool Sunken() { return GetWindowPixel(&m_switch, 2, 12) == PaletteColor(PAL_BTNSHADOW); }

    CToggleSwitch m_switch;
};

TEST_F(SwitchTest, RaisedWithItsOffCaptionAndSunkenWithItsOnCaption) {
    EXPECT_EQ(GetWindowPixel(&m_switch, 0, 0), MakeColor(0, 0, 0)) << "the black outline";
    EXPECT_TRUE(Raised());
    EXPECT_EQ(GetWindowPixel(&m_switch, 109, 12), PaletteColor(PAL_BTNSHADOW));
    auto ink = PixelsOfColor(m_switch, MakeColor(0, 0, 0));
    // The outline is black like the caption, so each caption pixel must be among the black ones,
    // but the two sets need not be equal.
    for (const auto& p : CaptionInk("ROSC off")) {
        EXPECT_TRUE(ink.count(p) == 1) << "caption pixel " << p.first << "," << p.second;
    }
    m_switch.SetState(1);
    EXPECT_TRUE(Sunken());
    EXPECT_EQ(GetWindowPixel(&m_switch, 109, 12), PaletteColor(PAL_BTNHIGHLIGHT));
    ink = PixelsOfColor(m_switch, MakeColor(0, 0, 0));
    for (const auto& p : CaptionInk("ROSC on")) {
        EXPECT_TRUE(ink.count(p) == 1) << "caption pixel " << p.first << "," << p.second;
    }
    // If both captions gave the same pixels, the checks above could not tell which one was shown.
    EXPECT_NE(CaptionInk("ROSC on"), CaptionInk("ROSC off"));
}

// The log entry holds the state as the owner saw it, so "clicked state=1" proves that the flip was
// done before the notification went out.
TEST_F(SwitchTest, ClickFlipsOnceBeforeTheOwnerHears) {
    SendMouse(Widget(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    EXPECT_EQ(m_switch.m_state, 0) << "a press alone changes nothing";
    EXPECT_TRUE(Sunken()) << "held down it looks pressed";
    SendMouse(Widget(), QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    EXPECT_EQ(m_switch.m_state, 1);
    EXPECT_EQ(m_host.log, std::vector<std::string>{"clicked state=1"});
    EXPECT_TRUE(Sunken());
    SendMouse(Widget(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    EXPECT_EQ(m_switch.m_state, 0);
    EXPECT_TRUE(Raised());
    EXPECT_EQ(m_host.log, (std::vector<std::string>{"clicked state=1", "clicked state=0"}));
}

TEST_F(SwitchTest, PressReleasedOutsideLeavesTheState) {
    SendMouse(Widget(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    // The press is repeatedly dragged off and back. The look follows the pointer each time, while
    // the state waits for the release.
    for (int i = 0; i < 3; ++i) {
        SendMouse(Widget(), QEvent::MouseMove, {-30, 10}, Qt::LeftButton);
        EXPECT_TRUE(Raised()) << "off the switch it shows its state again";
        SendMouse(Widget(), QEvent::MouseMove, {10, 10}, Qt::LeftButton);
        EXPECT_TRUE(Sunken());
    }
    // The switch is 112 pixels wide, so 300 is beyond its right edge, as -30 is beyond its left.
    SendMouse(Widget(), QEvent::MouseMove, {300, 10}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseButtonRelease, {300, 10}, Qt::NoButton);
    EXPECT_EQ(m_switch.m_state, 0);
    EXPECT_TRUE(Raised());
    EXPECT_TRUE(m_host.log.empty()) << "nothing for the owner to send";
}

// Leaving the switch does not cancel the press for good; what counts is where the button is let
// go.
TEST_F(SwitchTest, DraggedOffAndBackThenReleasedOverFlipsOnce) {
    SendMouse(Widget(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseMove, {-30, 10}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseMove, {12, 12}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseButtonRelease, {12, 12}, Qt::NoButton);
    EXPECT_EQ(m_switch.m_state, 1);
    EXPECT_EQ(m_host.log, std::vector<std::string>{"clicked state=1"});
}

// The last move reported the pointer outside, but the release is inside. The decision must come
// from the release point, or the owner would be told of a click that left the state unchanged.
TEST_F(SwitchTest, ReleaseOverWithoutAMoveStillFlipsBeforeClicked) {
    SendMouse(Widget(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseMove, {-30, 10}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    EXPECT_EQ(m_switch.m_state, 1);
    EXPECT_EQ(m_host.log, std::vector<std::string>{"clicked state=1"});
    EXPECT_TRUE(Sunken()) << "shows what the owner was told";
}

TEST_F(SwitchTest, SpaceBarFlipsOnce) {
    m_switch.SetFocus();
    QTest::keyPress(Widget(), Qt::Key_Space);
    // The key works like the mouse button: pressing changes nothing yet, and the release flips the
    // state.
    EXPECT_EQ(m_switch.m_state, 0);
    QTest::keyRelease(Widget(), Qt::Key_Space);
    EXPECT_EQ(m_switch.m_state, 1);
    EXPECT_EQ(m_host.log, std::vector<std::string>{"clicked state=1"});
}

// Qt sends the second press of a pair as a double click, so the events are press, release, double
// click, release. Both releases flip the switch, from 0 to 1 and back to 0, but the owner hears
// one click and one double click.
TEST_F(SwitchTest, DoubleClickFlipsTwiceAndTheOwnerActsTwice) {
    SendMouse(Widget(), QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    SendMouse(Widget(), QEvent::MouseButtonDblClick, {10, 10}, Qt::LeftButton);
    SendMouse(Widget(), QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    EXPECT_EQ(m_switch.m_state, 0) << "two flips";
    // Lets posted events arrive, so that the dialog's own double click is in the log before it is
    // compared.
    QCoreApplication::processEvents();
    // The dialog gets the point in its own coordinates, so the expected text is built from the
    // mapped position.
    const QPoint inHost = Widget()->mapTo(m_host.GetWidget(), QPoint(10, 10));
    EXPECT_EQ(m_host.log, (std::vector<std::string>{"clicked state=1", "double-clicked",
                                                    "panel double click state=0 at " +
                                                        std::to_string(inHost.x()) + "," +
                                                        std::to_string(inHost.y())}));
    EXPECT_TRUE(Raised());
}

TEST_F(SwitchTest, SetStateWithTheSameStateStillRepaints) {
    // Counts the draws and passes them on, so the switch still looks and acts as usual.
    struct Counting : CToggleSwitch {
        int draws = 0;
        void DrawItem(const CDrawItem& item) override {
            ++draws;
            CToggleSwitch::DrawItem(item);
        }
    } counted;
    counted.m_offCaption = "off";
    counted.m_onCaption = "on";
    // The fixture's switch must let go of the dialog item before another object can take its
    // place.
    m_switch.Detach();
    ASSERT_TRUE(counted.SubclassDlgItem(kSwitch, &m_host));
    counted.SetState(1);
    // The count is taken when the state is already 1, so the next call changes nothing and its
    // draw is due to the repaint alone.
    const int draws = counted.draws;
    counted.SetState(1);
    EXPECT_EQ(counted.draws, draws + 1);
    EXPECT_EQ(counted.m_state, 1);
}

TEST_F(ControlsTest, PictureLargerThanItsControlIsCut) {
    CBitmapPicture logo(104);
    Place(logo, kPicture, 50, 10);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadBitmap(104));
    ASSERT_EQ(bitmap.GetSize(), (CSize{103, 24}));
    // The surface has the control's size, not the bitmap's, so what lies beyond 50 x 10 is lost.
    // The loop shows that the picture starts at the top left and is not scaled.
    const QImage pixels = Pixels(logo);
    ASSERT_EQ(pixels.size(), QSize(50, 10));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 50; ++x) {
            const QColor expected = bitmap.Image().pixelColor(x, y);
            EXPECT_EQ(GetWindowPixel(&logo, x, y),
                      MakeColor(expected.red(), expected.green(), expected.blue()));
        }
    }
}

TEST_F(ControlsTest, PictureSmallerThanItsControlLeavesTheRestUnpainted) {
    CBitmapPicture logo(0x70000 | 105); // only the low 16 bits name the bitmap
    Place(logo, kPicture, 120, 50);
    CBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadBitmap(105));
    ASSERT_EQ(bitmap.GetSize(), (CSize{77, 41}));
    // The last pixel of the 77 x 41 bitmap. The points checked after it lie one column and one row
    // beyond the bitmap, and in the far corner of the control.
    const QColor corner = bitmap.Image().pixelColor(76, 40);
    EXPECT_EQ(GetWindowPixel(&logo, 76, 40),
              MakeColor(corner.red(), corner.green(), corner.blue()));
    EXPECT_EQ(GetWindowPixel(&logo, 77, 20), kNothing);
    EXPECT_EQ(GetWindowPixel(&logo, 30, 41), kNothing);
    EXPECT_EQ(GetWindowPixel(&logo, 119, 49), kNothing);
}

struct ImageCase {
    const char* name;
    unsigned id;
    bool icon;
    QSize size;
};

class ImageResources : public ::testing::TestWithParam<ImageCase> {};

TEST_P(ImageResources, HaveTheirSizeAndSixteenColours) {
    const QImage image(GetParam().icon ? QString(":/sfp/icons/%1.png").arg(GetParam().id)
                                       : QString(":/sfp/bitmaps/%1.png").arg(GetParam().id));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), GetParam().size);
    // Qt gives a colour count of 0 for an image without a colour table, so the upper limit alone
    // would let a true-colour image pass.
    EXPECT_LE(image.colorCount(), 16);
    EXPECT_GT(image.colorCount(), 0) << "a palette image";
}

INSTANTIATE_TEST_SUITE_P(Table, ImageResources,
                         ::testing::Values(ImageCase{"MakerLogo", 104, false, {103, 24}},
                                           ImageCase{"StandardLogo", 105, false, {77, 41}},
                                           ImageCase{"ApplicationIcon", 2, true, {32, 32}}),
                         sfp_test::RowName());

// WCAG relative luminance of an sRGB colour.
double Luminance(const QColor& colour) {
    // Undoes the sRGB curve: a short straight piece for dark values, a power curve above it. The
    // weights below apply to linear light and not to stored values.
    auto linear = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) +
           0.0722 * linear(colour.blueF());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    // The lighter colour goes on top, so the order of the arguments does not matter. The result
    // runs from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The minimum counts keep an empty or very faint picture from passing, which the test for cut
// pixels alone would accept.
struct LogoCase {
    const char* name;
    unsigned bitmap;
    CSize controlUnits; // the size of the control that shows it, in dialog units
    int minArt;         // pixels other than the background inside the control
    int minInk;         // of those, pixels legible on the background
};

class LogoArt : public ::testing::TestWithParam<LogoCase> {};

// The main panel's picture controls are smaller than their bitmaps; whatever the controls
// cut off must be the header's light grey, and what they show must be a legible mark.
TEST_P(LogoArt, LiesInsideItsControlOnTheHeaderGrey) {
    const QColor background(0xC0, 0xC0, 0xC0);
    const QImage image(QString::fromStdString(BitmapResourcePath(GetParam().bitmap)));
    ASSERT_FALSE(image.isNull());
    // At the templates' base units, 6 x 13.
    const QRect visible(0, 0, DialogUnitsToPixels(GetParam().controlUnits.cx, 6, 4),
                        DialogUnitsToPixels(GetParam().controlUnits.cy, 13, 8));
    int cut = 0;
    int art = 0;
    int ink = 0;
    QPoint firstCut;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            // Background pixels may lie anywhere, inside the control or outside, so they are not
            // counted.
            if (colour == background) {
                continue;
            }
            if (!visible.contains(x, y)) {
                // The first pixel found outside is remembered for the failure message, to show
                // where to look in the picture.
                if (cut++ == 0) {
                    firstCut = {x, y};
                }
                continue;
            }
            ++art;
            // 4.5 is the contrast that WCAG asks for in normal text; fainter pixels count as art
            // but not as ink.
            ink += Contrast(colour, background) >= 4.5 ? 1 : 0;
        }
    }
    EXPECT_EQ(cut, 0) << "art outside the control, first at " << firstCut.x() << ","
                      << firstCut.y();
    EXPECT_GE(art, GetParam().minArt);
    EXPECT_GE(ink, GetParam().minInk);
}

// At 6 x 13 base units, 56 x 24 dialog units are 56 * 6/4 = 84 by 24 * 13/8 = 39 pixels, so
// columns 84 to 102 of the first logo are cut. For the second, 40 units give 60 columns, so
// columns 60 to 76 and rows 39 and 40 are cut.
INSTANTIATE_TEST_SUITE_P(Table, LogoArt,
                         ::testing::Values(LogoCase{"MakerLogo", 104, {56, 24}, 400, 150},
                                           LogoCase{"StandardLogo", 105, {40, 24}, 1500, 600}),
                         sfp_test::RowName());

} // namespace
