// The program's measured speed, each figure beside its floor: an Auto
// Update cycle against the driver calls it makes, start-up and memory
// against a bare Qt window, a driver query over TCP against a plain socket
// exchange of the same bytes, and CPU time while idle.
//
//   sfp_bench [benchmark options]     runs them (scripts/bench)
//   sfp_bench --table RUN.json        prints a run's table
//   sfp_bench --compare A.json B.json prints two runs side by side
#include "BenchSupport.h"
#include "ChildProcess.h"
#include "DriverFunctions.h"
#include "Table.h"
#include "app/MainFrame.h"
#include "app/SfpApp.h"
#include "framework/Application.h"
#include "framework/Dialog.h"
#include "framework/RuntimeLibrary.h"
#include "instrument/Instrument.h"
#include "panels/MainPanelDlg.h"
#include "panels/Panels.h"
#include "res/ResourceIds.h"
#include "visa/vlm7203api.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// What one Auto Update cycle sends with the panel's first values (Single,
// factor 100, 50MHz), each a driver call of its own.
constexpr const char* kCycleCommands[] = {"CAL:CSET:STAT OFF", "CAL:RCF 100", "UNIT:POW W"};
constexpr const char* kMeasureQuery = "MEAS:POW:AC? AUTO,DEF, .5000000000E8";
// The driver's time-out that the main panel sets.
constexpr ViInt32 kPanelTimeoutMs = 20000;

std::string Seconds(std::chrono::nanoseconds t) {
    return std::to_string(std::chrono::duration<double>(t).count());
}

// The driver's functions, and a session set up as the program sets its own
// up: error checking on, the panel's time-out.
struct Driver : DriverFunctions {
    Driver() : DriverFunctions(DRIVER_PATH) {}

    ViSession Open(const std::string& resource) const {
        ViSession vi = VI_NULL;
        if (init(resource.c_str(), VI_FALSE, VI_FALSE, &vi) < 0) {
            return VI_NULL;
        }
        timeOut(vi, kPanelTimeoutMs);
        errorQueryDetect(vi, VI_TRUE);
        return vi;
    }
};

// The program in this process, as its main() starts it, on the default
// simulated bus; message boxes and dialogs are answered by the seams.
class InProcessProgram {
public:
    InProcessProgram() {
        SetMessageBoxSeam(
            [this](const std::string& text, const std::string&) { m_boxes.push_back(text); });
        SetBeepSeam([] {});
        CDialog::SetModalHook([](CDialog& dialog) { dialog.EndDialog(IDOK); });
        m_app = std::make_unique<CSfpApp>();
        m_app->InitInstance();
    }
    ~InProcessProgram() {
        if (m_app->m_pMainWnd != nullptr) {
            m_app->m_pMainWnd->DestroyWindow();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_app.reset();
        CDialog::SetModalHook(nullptr);
        SetMessageBoxSeam(nullptr);
        SetBeepSeam(nullptr);
    }
    InProcessProgram(const InProcessProgram&) = delete;
    InProcessProgram& operator=(const InProcessProgram&) = delete;

    CMainFrame* Frame() const { return dynamic_cast<CMainFrame*>(m_app->m_pMainWnd); }
    CMainPanelDlg* MainPanel() const {
        CPanel* panel = FindPanel(m_app->m_panelList, "Main Panel");
        return panel != nullptr ? dynamic_cast<CMainPanelDlg*>(panel->m_pWnd) : nullptr;
    }
    bool Live() const { return m_app->m_pInstrument != nullptr && m_app->m_pInstrument->IsLive(); }

    std::vector<std::string> m_boxes;

private:
    std::unique_ptr<CSfpApp> m_app;
};

// A bus file of the benchmark's own for as long as the object lives; none
// (the default bus of one M7203) for an empty text.
class BusSetting {
public:
    explicit BusSetting(const std::string& yaml) {
        if (yaml.empty()) {
            qunsetenv("SFP_SIM_BUS");
            return;
        }
        m_path = QDir::tempPath().toStdString() + "/sfp-bench-bus-" + std::to_string(::getpid()) +
                 ".yaml";
        std::ofstream(m_path) << yaml;
        qputenv("SFP_SIM_BUS", QByteArray::fromStdString(m_path));
    }
    ~BusSetting() {
        qunsetenv("SFP_SIM_BUS");
        if (!m_path.empty()) {
            std::remove(m_path.c_str());
        }
    }
    BusSetting(const BusSetting&) = delete;
    BusSetting& operator=(const BusSetting&) = delete;

private:
    std::string m_path;
};

// The default bus's M7203, whose measurement answers after 1 ms, as a
// real instrument's takes a while.
constexpr const char* kSlowMeasurementBus = R"(resources:
  - name: VXI0::24::INSTR
    slot: 5
    scenario:
      faults:
        - {match: "MEAS*", action: delay, delay_ms: 1}
)";

void CycleProgram(benchmark::State& state, const char* bus) {
    const BusSetting setting(bus);
    InProcessProgram program;
    CMainFrame* frame = program.Frame();
    if (frame == nullptr || !program.Live() || program.MainPanel() == nullptr) {
        state.SkipWithError("the program opened no live instrument");
        return;
    }
    frame->ChooseMenuItem(ID_AUTO_UPDATE);
    // The loop gives the ticks; the 300 ms timer would add cycles of its own.
    frame->KillTimer(kUpdateTimerId);
    // The window's first exposure and paint, and a first cycle, belong to
    // start-up, not to the cycles measured.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 100);
    frame->OnTimer(kUpdateTimerId);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        frame->OnTimer(kUpdateTimerId);
        // The power display's repaint is part of the cycle.
        QCoreApplication::processEvents();
    }
    if (!program.m_boxes.empty()) {
        state.SkipWithError(("the cycle failed: " + program.m_boxes.front()).c_str());
    } else if (program.MainPanel()->m_powerDisplay.GetText() == "0") {
        state.SkipWithError("the cycle showed no reading");
    }
}

void CycleFloor(benchmark::State& state, const char* bus) {
    const BusSetting setting(bus);
    const Driver driver;
    const ViSession vi = driver.Open("VXI0::24::INSTR");
    if (vi == VI_NULL) {
        state.SkipWithError("the driver opened no session");
        return;
    }
    char answer[RESULT_BUFFER_SIZE];
    ViStatus worst = VI_SUCCESS;
    for (auto _ : state) {
        for (const char* command : kCycleCommands) {
            worst = std::min(worst, driver.cmd(vi, command));
        }
        worst = std::min(worst, driver.cmdString(vi, kMeasureQuery, sizeof answer, answer));
    }
    if (worst < 0) {
        state.SkipWithError("a driver call failed");
    }
    driver.close(vi);
}

// The LAN simulator on a free loopback port, for as long as the object lives.
class LanSimulator {
public:
    LanSimulator() : m_process({SIM_PATH, "--listen", "127.0.0.1:0"}) {
        const std::string banner = m_process.ReadLine(std::chrono::seconds(10));
        const std::size_t colon = banner.rfind(':');
        if (colon != std::string::npos) {
            m_port = std::atoi(banner.c_str() + colon + 1);
        }
    }
    ~LanSimulator() { m_process.Stop(SIGTERM); }
    LanSimulator(const LanSimulator&) = delete;
    LanSimulator& operator=(const LanSimulator&) = delete;

    int Port() const { return m_port; }

private:
    ChildProcess m_process;
    int m_port = 0;
};

void SocketQueryDriver(benchmark::State& state) {
    const LanSimulator sim;
    const Driver driver;
    const ViSession vi =
        driver.Open("TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET");
    if (vi == VI_NULL) {
        state.SkipWithError("the driver reached no LAN simulator");
        return;
    }
    char answer[RESULT_BUFFER_SIZE];
    ViStatus worst = VI_SUCCESS;
    for (auto _ : state) {
        worst = std::min(worst, driver.cmdString(vi, kMeasureQuery, sizeof answer, answer));
    }
    if (worst < 0) {
        state.SkipWithError("a driver query failed");
    }
    driver.close(vi);
}

// Writes the message and reads up to its answer's line feed.
bool Exchange(int s, const std::string& message, std::string& buffer) {
    if (::send(s, message.data(), message.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(message.size())) {
        return false;
    }
    buffer.clear();
    char chunk[512];
    while (buffer.find('\n') == std::string::npos) {
        const ssize_t got = ::recv(s, chunk, sizeof chunk, 0);
        if (got <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// The bytes the driver exchanges for one query with error checking on: the
// query and its answer, then *ESR? and its answer.
void SocketQueryFloor(benchmark::State& state) {
    const LanSimulator sim;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(sim.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(s);
        state.SkipWithError("no connection to the LAN simulator");
        return;
    }
    const std::string query = std::string(kMeasureQuery) + "\n";
    const std::string check = "*ESR?\n";
    std::string answer;
    bool ok = true;
    for (auto _ : state) {
        ok = ok && Exchange(s, query, answer) && Exchange(s, check, answer);
    }
    ::close(s);
    if (!ok) {
        state.SkipWithError("a socket exchange failed");
    }
}

// Start-up to the first "usage" step, which the scripted user takes once the
// main window is shown and painted; the resident memory at that moment.
void Startup(benchmark::State& state, const char* path, const char* argument) {
    bench::Usage usage;
    std::chrono::nanoseconds elapsed{};
    std::string why;
    // One run first, so that every timed run finds the files in the page cache.
    if (!bench::RunScripted({path, argument, "usage"}, &usage, &elapsed, why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    double rss = 0;
    for (auto _ : state) {
        if (!bench::RunScripted({path, argument, "usage"}, &usage, &elapsed, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        rss += static_cast<double>(usage.rssKb);
    }
    state.counters["rss_kb"] = benchmark::Counter(rss, benchmark::Counter::kAvgIterations);
}

// The program's CPU time over ten idle seconds with Auto Update off, after
// a second of settling, as a share of one core.
void IdleCpu(benchmark::State& state) {
    for (auto _ : state) {
        bench::Usage usage[2];
        std::chrono::nanoseconds elapsed[2];
        std::string why;
        const bench::ScriptedRun run{PROGRAM_PATH, "", "wait 1000; usage; wait 10000; usage", 2,
                                     std::chrono::seconds(40)};
        if (!bench::RunScripted(run, usage, elapsed, why)) {
            state.SkipWithError(why.c_str());
            return;
        }
        const auto wall = elapsed[1] - elapsed[0];
        state.SetIterationTime(std::chrono::duration<double>(wall).count());
        const double cpuUs = static_cast<double>(usage[1].cpuUs - usage[0].cpuUs);
        state.counters["cpu_percent"] =
            100.0 * cpuUs / std::chrono::duration<double, std::micro>(wall).count();
        state.counters["cpu_us"] = cpuUs;
        state.SetLabel("idle for " + Seconds(wall) + " s");
    }
}

void RegisterBenchmarks() {
    using benchmark::kMicrosecond;
    using benchmark::kMillisecond;
    benchmark::RegisterBenchmark("cycle/program", CycleProgram, "")->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("cycle/floor", CycleFloor, "")->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("cycle_1ms/program", CycleProgram, kSlowMeasurementBus)
        ->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("cycle_1ms/floor", CycleFloor, kSlowMeasurementBus)
        ->Unit(kMicrosecond);
    struct Started {
        const char* name;
        const char* path;
        const char* argument;
    };
    constexpr Started kStarted[] = {
        {"startup/program", PROGRAM_PATH, ""},
        {"startup/bare_window", BARE_WINDOW_PATH, ""},
        {"startup/bare_window_text", BARE_WINDOW_PATH, "text"},
    };
    for (const Started& started : kStarted) {
        benchmark::RegisterBenchmark(started.name, Startup, started.path, started.argument)
            ->UseManualTime()
            ->Iterations(10)
            ->Unit(kMillisecond);
    }
    benchmark::RegisterBenchmark("socket_query/driver", SocketQueryDriver)->Unit(kMicrosecond);
    benchmark::RegisterBenchmark("socket_query/floor", SocketQueryFloor)->Unit(kMicrosecond);
    // Ten seconds each: once, whatever repetitions the others have.
    benchmark::RegisterBenchmark("idle_cpu/program", IdleCpu)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(1)
        ->Unit(kMillisecond);
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--table") == 0) {
        return bench::PrintTable(argv[2]);
    }
    if (argc == 4 && std::strcmp(argv[1], "--compare") == 0) {
        return bench::PrintComparison(argv[2], argv[3]);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // The simulated bus of the project's VISA library, for this process and
    // for the programs it starts.
    qputenv("SFP_VISA_LIBRARY", SFPVISA_PATH);
    qputenv("SFP_DRIVER_LIBRARY", DRIVER_PATH);
    qunsetenv("SFP_SIM_TRACE");
    qunsetenv("SFP_IO_TRACE");
    if (qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) {
        // Qt warns in every started program without one.
        const QString runtime =
            QDir::tempPath() + "/sfp-bench-runtime-" + QString::number(::getuid());
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", runtime.toLocal8Bit());
    }
    QApplication qtApplication(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    PrepareToolkit();
    // Only the started programs load the scripted user, not this one.
    qputenv("QT_PLUGIN_PATH", USER_PLUGIN_DIR);
    qputenv("QT_QPA_GENERIC_PLUGINS", "sfpuserscript");
    RegisterBenchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
