// The framework's silent failure signal: it carries nothing, and the message
// dispatch drops it without a message.
#pragma once

class CUserException {
public:
    CUserException() = default;
};
