/*
 * Makes the instrument that a resource describes, and answers identification queries for the
 * generic kind.
 */
#include "simulator/Devices.h"

#include "simulator/M7203Model.h"
#include "simulator/Scpi.h"

namespace sim {

Reply GenericDevice::ReceiveMessage(std::string_view message, bool) {
    Reply reply;
    for (const auto& command : ParseProgramMessage(message)) {
        // A faulty or different command is passed over in silence; "*IDN?;*RST;*IDN?" gives the
        // text twice, joined by a semicolon. The error test comes first, so keywords.front() is
        // read only for a parsed command.
        if (command.error == 0 && command.common && command.query &&
            command.keywords.front().word == "*IDN" && command.parameters.empty()) {
            reply.text += (reply.text.empty() ? "" : ";") + m_idn;
        }
    }
    // No answer means an empty text, not a lone line feed.
    if (!reply.text.empty()) {
        reply.text += "\n";
    }
    return reply;
}

std::unique_ptr<MessageDevice> MakeMessageDevice(const ResourceConfig& resource) {
    switch (resource.device) {
    case DeviceKind::M7203:
        return std::make_unique<M7203Model>(resource.model);
    case DeviceKind::Generic:
        return std::make_unique<GenericDevice>(resource.idn);
    case DeviceKind::Register:
    case DeviceKind::None:
        break;
    }
    return nullptr;
}

} // namespace sim
