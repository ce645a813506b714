// The message-based instruments that a bus file can name, made from their
// descriptions: the M7203 model, and a generic instrument that knows *IDN?.
#pragma once

#include "simulator/BusConfig.h"
#include "simulator/MessageDevice.h"

#include <memory>
#include <string>

namespace sim {

// Answers *IDN? with its text and nothing else; it keeps no error queue.
class GenericDevice : public MessageDevice {
public:
    explicit GenericDevice(std::string idn) : m_idn(std::move(idn)) {}

    Reply ReceiveMessage(std::string_view message, bool outputWaiting) override;
    void ReportError(int) override {}
    std::uint8_t StatusByte(bool messageAvailable) const override {
        return messageAvailable ? (1u << 4) : 0;
    }
    void Trigger() override {}

private:
    std::string m_idn;
};

// The instrument a resource describes; null for one that takes no messages
// (register-based, or none at all).
std::unique_ptr<MessageDevice> MakeMessageDevice(const ResourceConfig& resource);

} // namespace sim
