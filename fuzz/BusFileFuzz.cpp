// The bus file and the LAN simulator's scenario file, as a user writes them.
// The readers take a path: the input goes to a memory file that both read.
#include "FuzzInput.h"
#include "simulator/BusConfig.h"

#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

int MemoryFile() {
    static const int fd = memfd_create("sfp-fuzz-bus", 0);
    return fd;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const int fd = MemoryFile();
    fuzz::Require(fd >= 0, "a memory file");
    fuzz::Require(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size),
                  "the input is written");
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    std::string error;
    if (const auto bus = sim::LoadBusFile(path, error)) {
        fuzz::Require(error.empty(), "a bus that loads has no problem");
    } else {
        fuzz::Require(!error.empty(), "a bus that does not load says why");
    }
    error.clear();
    sim::LoadScenarioFile(path, error);
    return 0;
}
