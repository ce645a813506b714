/*
 * Keeps the known attributes in one compile-time table and writes their values to callers' memory.
 * FindAttribute searches the table by code or name. StoreAttribute and FitsAttribute take the kind
 * and size from the row it returns, so both refuse a code that has no row. StoreNumber, LoadNumber
 * and CopyText do the copying of bytes.
 */
#include "visalib/Attributes.h"

#include <cstring>
#include <type_traits>

namespace visalib {

namespace {

template <class T>
constexpr AttributeInfo Describe(const char* name, ViAttr code) {
    // ViString is tested first because it is a pointer type too and would otherwise be described
    // as a plain pointer.
    if constexpr (std::is_same_v<T, ViString>) {
        return {name, code, ValueKind::String, VI_FIND_BUFLEN};
    } else if constexpr (std::is_pointer_v<T>) {
        return {name, code, ValueKind::Pointer, sizeof(T)};
    } else if constexpr (std::is_signed_v<T>) {
        return {name, code, ValueKind::Signed, sizeof(T)};
    } else {
        return {name, code, ValueKind::Unsigned, sizeof(T)};
    }
}

#define SFP_ATTRIBUTE_ROW(name, code, type) Describe<type>(#name, name),
constexpr AttributeInfo kAttributes[] = {SFP_VI_ATTRIBUTES(SFP_ATTRIBUTE_ROW)};
#undef SFP_ATTRIBUTE_ROW

} // namespace

const AttributeInfo* FindAttribute(ViAttr code) {
    for (const AttributeInfo& info : kAttributes) {
        if (info.code == code) {
            return &info;
        }
    }
    return nullptr;
}

const AttributeInfo* FindAttribute(std::string_view name) {
    for (const AttributeInfo& info : kAttributes) {
        if (name == info.name) {
            return &info;
        }
    }
    return nullptr;
}

void StoreNumber(void* destination, std::size_t size, ViUInt64 value) {
    switch (size) {
    case 1: {
        // Narrowing to the right width before the copy keeps the low bytes whatever the machine's
        // byte order, and memcpy needs no aligned destination.
        const auto v = static_cast<ViUInt8>(value);
        std::memcpy(destination, &v, sizeof v);
        break;
    }
    case 2: {
        const auto v = static_cast<ViUInt16>(value);
        std::memcpy(destination, &v, sizeof v);
        break;
    }
    case 4: {
        const auto v = static_cast<ViUInt32>(value);
        std::memcpy(destination, &v, sizeof v);
        break;
    }
    default:
        std::memcpy(destination, &value, sizeof value);
    }
}

// Widens with zeros: two bytes that hold -1 come back as 65535.
ViUInt64 LoadNumber(const void* source, std::size_t size) {
    switch (size) {
    case 1:
        return *static_cast<const ViUInt8*>(source);
    case 2: {
        ViUInt16 v;
        std::memcpy(&v, source, sizeof v);
        return v;
    }
    case 4: {
        ViUInt32 v;
        std::memcpy(&v, source, sizeof v);
        return v;
    }
    default: {
        ViUInt64 v;
        std::memcpy(&v, source, sizeof v);
        return v;
    }
    }
}

void CopyText(char* destination, std::string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), VI_FIND_BUFLEN - 1);
    std::memcpy(destination, text.data(), n);
    destination[n] = '\0';
}

ViStatus StoreAttribute(ViAttr code, const AttributeValue& value, void* destination) {
    const AttributeInfo* info = FindAttribute(code);
    if (info == nullptr) {
        return VI_ERROR_NSUP_ATTR;
    }
    if (info->kind == ValueKind::String) {
        const std::string* text = std::get_if<std::string>(&value);
        // A number held for a text attribute is stored as empty text; below, text held for a
        // number is stored as 0.
        CopyText(static_cast<char*>(destination), text != nullptr ? *text : std::string());
        return VI_SUCCESS;
    }
    const ViUInt64 number = std::holds_alternative<ViUInt64>(value) ? std::get<ViUInt64>(value) : 0;
    StoreNumber(destination, info->size, number);
    return VI_SUCCESS;
}

bool FitsAttribute(ViAttr code, ViAttrState value) {
    const AttributeInfo* info = FindAttribute(code);
    // A type as wide as ViAttrState takes every value. Leaving here also keeps the shift below
    // under 64 bits.
    if (info == nullptr || info->kind == ValueKind::String || info->size >= sizeof(ViAttrState)) {
        return info != nullptr && info->kind != ValueKind::String;
    }
    // For a signed type of two bytes limit is 65535 and half is 32767, so -32768 to 32767 pass
    // here, and 32768 to 65535 pass below as bit patterns.
    const ViUInt64 limit = (ViUInt64{1} << (8 * info->size)) - 1;
    if (info->kind == ValueKind::Signed) {
        // A negative number passed whole, or its bits in the type's width.
        const auto number = static_cast<ViInt64>(value);
        const auto half = static_cast<ViInt64>(limit / 2);
        if (number >= -half - 1 && number <= half) {
            return true;
        }
    }
    return static_cast<ViUInt64>(value) <= limit;
}

} // namespace visalib
