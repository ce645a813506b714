// The attributes of the VISA standard by name and code, with the C type of
// each value, and how a value is written to a caller's buffer.
#pragma once

#include "visa/visadefs.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace visalib {

enum class ValueKind { Unsigned, Signed, String, Pointer };

struct AttributeInfo {
    const char* name;
    ViAttr code;
    ValueKind kind;
    std::size_t size; // bytes of the value (strings: of the buffer, VI_FIND_BUFLEN)
};

const AttributeInfo* FindAttribute(ViAttr code);
const AttributeInfo* FindAttribute(std::string_view name);

// A value as a session holds it: a number (pointers as their bits) or text.
using AttributeValue = std::variant<ViUInt64, std::string>;

// Writes the value to the caller's buffer in the attribute's type; text is cut
// to the buffer. VI_SUCCESS, or VI_ERROR_NSUP_ATTR for an unknown attribute.
ViStatus StoreAttribute(ViAttr code, const AttributeValue& value, void* destination);

// Whether a value fits the attribute's type (a number in its range).
bool FitsAttribute(ViAttr code, ViAttrState value);

// A number of `size` bytes (1, 2, 4 or 8) in the machine's order: its low
// bytes stored, or read and widened.
void StoreNumber(void* destination, std::size_t size, ViUInt64 value);
ViUInt64 LoadNumber(const void* source, std::size_t size);

// Copies text into a VISA buffer of VI_FIND_BUFLEN characters, cut and ended.
void CopyText(char* destination, std::string_view text);

} // namespace visalib
