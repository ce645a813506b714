// The program's entry point: the one application object, and the framework's
// start-up and message loop.
#include "app/SfpApp.h"

#include <cstdio>
#include <cstring>

namespace {

// Constructed before main runs. SfpApp() casts the framework's current application to CSfpApp
// without a check, so the program's application object has to be of this type.
CSfpApp theApp;

// One string joined from adjacent literals and printed with fputs, so a percent sign in it would
// need no escaping. The /a, /n and /r entries describe what ParseCommandLine accepts and have to
// change along with it.
constexpr const char* kUsage =
    "Usage: vlm7203-sfp [/a RESOURCE] [/n] [/r] [Qt options]\n"
    "\n"
    "Soft front panel of the M7203 RF power meter. It finds the instrument through a\n"
    "VISA library, opens it through its driver library, and runs as a non live panel\n"
    "when it finds none.\n"
    "\n"
    "Options (each also with \"-\", in any case):\n"
    "  /a RESOURCE  open this VISA resource directly, without a search\n"
    "               (for example /a TCPIP0::127.0.0.1::inst0::INSTR)\n"
    "  /n           list every resource found and always let the user choose\n"
    "  /r           reset the instrument when it is opened\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Settings (environment):\n"
    "  SFP_VISA_LIBRARY    VISA library to load (default libvisa.so)\n"
    "  SFP_DRIVER_LIBRARY  driver library to load (default libvlm7203_32.so next to\n"
    "                      the program or in its ../lib)\n"
    "  SFP_SIM_BUS         bus file of the project's VISA library (default: one M7203\n"
    "                      at VXI0::24::INSTR)\n"
    "  SFP_SIM_TRACE       file to which simulated instruments append every message\n"
    "  SFP_IO_TRACE        file to which the driver appends every call\n"
    "  SFP_LAN_RESOURCES   LAN resources (TCPIP INSTR and SOCKET names, separated by\n"
    "                      blanks or semicolons) that the project's VISA library's\n"
    "                      search lists when they answer\n"
    "  SFP_VXI11_PORTMAPPER_PORT  port mapper port of the VXI-11 hosts (default 111)\n"
    "\n"
    "Without a display, run it on Qt's VNC platform: vlm7203-sfp -platform vnc\n";

} // namespace

int main(int argc, char** argv) {
    // Answered before the toolkit starts, so that both work without a display.
    for (int i = 1; i < argc; ++i) {
        // The match is exact and case-sensitive, unlike that of the slash options, and holds at
        // any position, even after /a. The first of the two wins: "--version --help" prints only
        // the version.
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("vlm7203-sfp %s (A.02.01)\n", SFP_VERSION);
            return 0;
        }
    }
    // The loop above only reads the arguments, so the framework gets them complete, Qt's own
    // options included. Its return value becomes the exit status.
    return RunApplication(argc, argv);
}
