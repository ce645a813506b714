// The program with a LAN M7203: the simulator serving VXI-11 as a child
// process, reached through the project's VISA library by name (/a) or as the
// search of the LAN resources setting offers it (/n).
#include "GuiFixtures.h"
#include "ProgramFixture.h"
#include "Vxi11Simulator.h"
#include "app/MainFrame.h"
#include "framework/Controls.h"
#include "framework/Dialog.h"
#include "instrument/Instrument.h"
#include "panels/MainPanelDlg.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace {

// Started after the program's fixture, so that the simulator appends to the
// test's message trace.
class LanInstrumentTest : public ProgramTest {
protected:
    // EXPECT rather than ASSERT, because ASSERT returns from the function, which a constructor
    // does not allow. Port 0 would mean that no port mapper is there to find the instrument by.
    LanInstrumentTest() : m_sim(SIM_PATH) { EXPECT_NE(m_sim.PortmapperPort(), 0); }

    // Null when the panel is missing, and also when it has no window at present, since a
    // dynamic_cast of null gives null.
    CMainPanelDlg* Panel() {
        CPanel* panel = FindPanel(App().m_panelList, "Main Panel");
        return panel != nullptr ? dynamic_cast<CMainPanelDlg*>(panel->m_pWnd) : nullptr;
    }

    Vxi11Simulator m_sim;
};

TEST_F(LanInstrumentTest, ADirectAddressOpensTheMeterWhoseMainPanelMeasures) {
    Start("/a TCPIP0::127.0.0.1::inst0::INSTR");
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(m_events.empty()) << m_events.front();
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    EXPECT_EQ(App().m_activeColor, 0x0000FF00u);
    // The address appears in upper case and without its closing "::INSTR".
    EXPECT_EQ(App().m_address, "TCPIP0::127.0.0.1::INST0");
    EXPECT_EQ(App().m_slot, -1) << "a LAN instrument has no slot";
    EXPECT_EQ(Commands(), (std::vector<std::string>{"OUTP:ROSC?", "MEM:CAT?"}));
    CMainPanelDlg* panel = Panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->m_addressReadout.GetText(), "TCPIP0::127.0.0.1::INST0");
    EXPECT_FALSE(panel->m_slotReadout.IsWindowVisible());
    EXPECT_EQ(panel->m_tableCombo.GetCount(), 3) << "the catalogue came over the link";

    // Drops the start-up queries, so that the list below holds just what the click sends.
    ClearTrace();
    QWidget* display = panel->m_powerDisplay.GetWidget();
    SendMouse(display, QEvent::MouseButtonPress, display->rect().center(), Qt::LeftButton);
    SendMouse(display, QEvent::MouseButtonRelease, display->rect().center(), Qt::NoButton);
    const std::string query = "MEAS:POW:AC? AUTO,DEF, .5000000000E8";
    EXPECT_EQ(Commands(),
              (std::vector<std::string>{"CAL:CSET:STAT OFF", "CAL:RCF 100", "UNIT:POW W", query}));
    std::string reading = AnswerTo(query);
    ASSERT_GE(reading.size(), 3u);
    // The trace writes the line end as two characters, a backslash and an n, which the display
    // does not show. Requiring 3 keeps the subtraction from wrapping and leaves at least one
    // character to compare.
    reading.resize(reading.size() - 2); // its line end, as \n
    EXPECT_EQ(panel->m_powerDisplay.GetText(), reading);
    EXPECT_TRUE(m_events.empty()) << m_events.front();
}

TEST_F(LanInstrumentTest, TheSearchOffersTheLanMeterOfTheSettingBesideTheBus) {
    const ScopedEnvironment lan("SFP_LAN_RESOURCES",
                                "TCPIP0::127.0.0.1::inst0::INSTR TCPIP0::127.0.0.2::inst0::INSTR");
    // Must be set before Start(), which opens the dialog and returns only after it is answered.
    // Row 1 is the LAN meter, as row 0 is the instrument on the bus.
    m_onSelectDialog = [](CDialog& dialog) {
        static_cast<CComboBox*>(dialog.GetDlgItem(IDC_INSTRUMENT_LIST))->SetCurSel(1);
        dialog.OnOK();
    };
    Start("/n");
    ASSERT_EQ(m_dialogLists.size(), 1u);
    EXPECT_EQ(m_dialogLists[0],
              (std::vector<std::string>{"VXI0::24::INSTR", "TCPIP0::127.0.0.1::inst0::INSTR"}));
    ASSERT_EQ(App().m_pInstrument->IsLive(), 1);
    EXPECT_EQ(App().m_address, "TCPIP0::127.0.0.1::INST0");
    const std::vector<std::string> received = Received();
    ASSERT_FALSE(received.empty());
    // rfind with position 0 tests for a prefix: it gives 0 only when the text begins with it.
    EXPECT_EQ(received.back().rfind("VXI-11:M7203#", 0), 0u)
        << "the chosen meter is the LAN one: " << received.back();
}

} // namespace
