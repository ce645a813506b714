// The program's entry point: the one application object, and the framework's
// start-up and message loop.
#include "app/SfpApp.h"

namespace {

CSfpApp theApp;

} // namespace

int main(int argc, char** argv) {
    return RunApplication(argc, argv);
}
