// The live instrument's reading of a SYST:ERR? answer, whatever came back.
#include "FuzzInput.h"
#include "instrument/LiveInstrument.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The driver hands over a zero-terminated answer.
    const std::string answer = fuzz::Text(data, size);
    std::int32_t number = 0;
    const std::string message = ParseErrorQueueAnswer(answer.c_str(), &number);
    fuzz::Require(message.size() <= answer.size(), "the message is part of the answer");
    ParseErrorQueueAnswer(answer.c_str(), nullptr);
    return 0;
}
