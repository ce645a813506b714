/*
 * Feeds tables of text to the resource name parser and to the search expression compiler, calling
 * both directly with no session or bus. A name row checks the canonical form, interface type and
 * class, then parses the canonical form again to see that it no longer changes. An expression row
 * is compiled first and, if valid, matched against one fixed name, with Lookup supplying that
 * resource's attributes to the filter. Rows for refused input stop after the first step, so their
 * remaining columns carry no meaning.
 */
#include "visalib/ResourceName.h"
#include "TableTest.h"
#include "visalib/FindExpression.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using sfp_test::PrintTo;

// In a row with a null canonical name the last two columns are not compared; such rows fill them
// with 0 and an empty class.
struct NameCase {
    const char* name;
    const char* text;
    const char* canonical; // null: not a resource name
    ViUInt16 interfaceType;
    const char* resourceClass;
};

class ResourceNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ResourceNames, ParseToTheirCanonicalForm) {
    const auto parsed = visalib::ParseResourceName(GetParam().text);
    if (GetParam().canonical == nullptr) {
        // The streamed text is evaluated only when the expectation fails, which is when parsed
        // holds a value, so the dereference is valid.
        EXPECT_FALSE(parsed) << parsed->canonical;
        return;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->canonical, GetParam().canonical);
    EXPECT_EQ(parsed->interfaceType, GetParam().interfaceType);
    EXPECT_EQ(parsed->resourceClass, GetParam().resourceClass);
    // Parsing must be idempotent: a canonical name handed back by the library can be opened or
    // compared again without turning into another name.
    const auto again = visalib::ParseResourceName(parsed->canonical);
    ASSERT_TRUE(again) << "the canonical name parses";
    EXPECT_EQ(again->canonical, parsed->canonical) << "and is its own canonical name";
}

// The accepted rows show what is filled in: a missing board number becomes 0, a missing class
// INSTR and a missing LAN device inst0. USB numbers come out as four hex digits, so 322 turns into
// 0x0142, while host names and serial numbers keep their case. In the row with 3[::09 the serial
// number is 3[ and the 09 after it is an interface number, written back as 9. Refused rows sit
// just past a limit where there is one: GPIB address 31 and port 65536.
INSTANTIATE_TEST_SUITE_P(
    Table, ResourceNames,
    ::testing::Values(
        NameCase{"VxiShort", "vxi::24", "VXI0::24::INSTR", VI_INTF_VXI, "INSTR"},
        NameCase{"GpibVxi", "GPIB-VXI1::7::INSTR", "GPIB-VXI1::7::INSTR", VI_INTF_GPIB_VXI,
                 "INSTR"},
        NameCase{"GpibSecondary", "gpib0::7::3", "GPIB0::7::3::INSTR", VI_INTF_GPIB, "INSTR"},
        NameCase{"GpibInterface", "GPIB2::INTFC", "GPIB2::INTFC", VI_INTF_GPIB, "INTFC"},
        NameCase{"GpibServant", "GPIB::SERVANT", "GPIB0::SERVANT", VI_INTF_GPIB, "SERVANT"},
        NameCase{"VxiMemory", "VXI0::MEMACC", "VXI0::MEMACC", VI_INTF_VXI, "MEMACC"},
        NameCase{"VxiBackplane", "VXI::1::BACKPLANE", "VXI0::1::BACKPLANE", VI_INTF_VXI,
                 "BACKPLANE"},
        NameCase{"VxiBackplaneOfMainframeZero", "VXI0::BACKPLANE", "VXI0::0::BACKPLANE",
                 VI_INTF_VXI, "BACKPLANE"},
        NameCase{"Serial", "ASRL3", "ASRL3::INSTR", VI_INTF_ASRL, "INSTR"},
        NameCase{"SocketKeepsTheHostsCase", "tcpip::LocalHost::5025::socket",
                 "TCPIP0::LocalHost::5025::SOCKET", VI_INTF_TCPIP, "SOCKET"},
        NameCase{"LanInstrumentKeepsItsNames", "TCPIP0::lab-rack::Inst1::INSTR",
                 "TCPIP0::lab-rack::Inst1::INSTR", VI_INTF_TCPIP, "INSTR"},
        NameCase{"LanInstrumentDefaultDevice", "TCPIP::192.168.1.5",
                 "TCPIP0::192.168.1.5::inst0::INSTR", VI_INTF_TCPIP, "INSTR"},
        NameCase{"HislipDevice", "TCPIP0::host::hislip0,4880::INSTR",
                 "TCPIP0::host::hislip0,4880::INSTR", VI_INTF_TCPIP, "INSTR"},
        NameCase{"Ipv6Host", "TCPIP0::[fe80::1]::5025::SOCKET", "TCPIP0::[fe80::1]::5025::SOCKET",
                 VI_INTF_TCPIP, "SOCKET"},
        NameCase{"Usb", "usb::0x0fff::322::MY123", "USB0::0x0FFF::0x0142::MY123::INSTR",
                 VI_INTF_USB, "INSTR"},
        NameCase{"UsbRawWithInterface", "USB1::0x1234::0x5678::SN::2::RAW",
                 "USB1::0x1234::0x5678::SN::2::RAW", VI_INTF_USB, "RAW"},
        // A bracket that opens no field joins no fields: the canonical name
        // splits as the name did.
        NameCase{"UsbSerialWithABracket", "USB::0X88::1::3[::09",
                 "USB0::0x0088::0x0001::3[::9::INSTR", VI_INTF_USB, "INSTR"},
        NameCase{"UsbSerialWithAnUnclosedBracket", "USB::1::2::[a::INSTR",
                 "USB0::0x0001::0x0002::[a::INSTR", VI_INTF_USB, "INSTR"},
        NameCase{"UsbSerialEndingInAColon", "USB::0X88::0::z;INSTR/:", nullptr, 0, ""},
        NameCase{"PxiDevice", "PXI0::2-12.1::INSTR", "PXI0::2-12.1::INSTR", VI_INTF_PXI, "INSTR"},
        NameCase{"PxiChassisSlot", "pxi0::chassis1::slot3", "PXI0::CHASSIS1::SLOT3::INSTR",
                 VI_INTF_PXI, "INSTR"},
        NameCase{"PxiMemory", "PXI0::MEMACC", "PXI0::MEMACC", VI_INTF_PXI, "MEMACC"},
        NameCase{"UnknownInterface", "FOO0::1::INSTR", nullptr, 0, ""},
        NameCase{"GpibAddressTooHigh", "GPIB0::31::INSTR", nullptr, 0, ""},
        NameCase{"VxiWithoutAddress", "VXI0::INSTR", nullptr, 0, ""},
        NameCase{"SocketWithoutPort", "TCPIP0::host::SOCKET", nullptr, 0, ""},
        NameCase{"SocketPortTooHigh", "TCPIP0::host::65536::SOCKET", nullptr, 0, ""},
        NameCase{"EmptyHost", "TCPIP0::::INSTR", nullptr, 0, ""},
        NameCase{"UsbWithoutSerial", "USB0::0x1234::0x5678::INSTR", nullptr, 0, ""},
        NameCase{"SerialWithAnAddress", "ASRL1::2::INSTR", nullptr, 0, ""},
        NameCase{"Empty", "", nullptr, 0, ""}),
    sfp_test::RowName());

// Attributes of one resource as a search's filter sees them.
std::optional<visalib::FilterValue> Lookup(ViAttr attribute) {
    // These values describe the resource that the test names VXI0::24::INSTR. A filter row's
    // expected result follows from them, so changing one here can turn rows of the table below.
    static const std::map<ViAttr, visalib::FilterValue> kValues = {
        {VI_ATTR_MANF_ID, 0x0FFFLL},
        {VI_ATTR_MODEL_CODE, 0x0142LL},
        {VI_ATTR_SLOT, 5LL},
        {VI_ATTR_INTF_NUM, 0LL},
        {VI_ATTR_RSRC_CLASS, std::string("INSTR")},
    };
    // An attribute that is absent from the map gives no value. A comparison with it then doesn't
    // match, as the row on the GPIB address shows, but the expression stays valid.
    const auto it = kValues.find(attribute);
    return it == kValues.end() ? std::nullopt : std::optional(it->second);
}

// The expression is a std::string and not a pointer because some rows build theirs at run time, by
// repetition or through Nested.
struct ExpressionCase {
    const char* name;
    std::string expression;
    int matches; // 1, 0, or -1 for an invalid expression
};

class Expressions : public ::testing::TestWithParam<ExpressionCase> {};

TEST_P(Expressions, MatchTheNameAndTheFilter) {
    const auto compiled = visalib::FindExpression::Compile(GetParam().expression);
    // An invalid expression has to be refused when it is compiled, before any name is matched.
    if (GetParam().matches < 0) {
        EXPECT_FALSE(compiled);
        return;
    }
    ASSERT_TRUE(compiled);
    EXPECT_EQ(compiled->Matches("VXI0::24::INSTR", Lookup), GetParam().matches == 1);
}

// Wraps a pattern that matches the tested name in groups that don't change its meaning: Nested(2)
// gives ((VXI?*)). Only the depth therefore decides the result, with 30 accepted and 10000
// refused.
std::string Nested(int depth) {
    return std::string(static_cast<std::size_t>(depth), '(') + "VXI?*" +
           std::string(static_cast<std::size_t>(depth), ')');
}

// With slot 5, the relational row holds because 5 > 4 and 5 <= 5, and the row with || holds
// through its second half alone. A brace inside a character list is a plain character: [{T]
// matches the T of INSTR and opens no filter. Comparing an attribute with a value of the wrong
// type, or naming an unknown attribute, is an error (-1), while an attribute that the resource
// merely lacks is no match (0). The 500 stars after V would make a backtracking matcher try a huge
// number of splits.
INSTANTIATE_TEST_SUITE_P(
    Table, Expressions,
    ::testing::Values(
        ExpressionCase{"NameOnly", "?*INSTR", 1},
        ExpressionCase{"FilterEqual", "?*INSTR{VI_ATTR_MANF_ID==0x0FFF}", 1},
        ExpressionCase{"FilterDecimal", "?*{VI_ATTR_MODEL_CODE == 322}", 1},
        ExpressionCase{"FilterNotEqual", "?*{VI_ATTR_MANF_ID!=0x0FFF}", 0},
        ExpressionCase{"FilterRelational", "?*{VI_ATTR_SLOT>4 && VI_ATTR_SLOT<=5}", 1},
        ExpressionCase{"FilterOr", "?*{VI_ATTR_SLOT==1 || VI_ATTR_MODEL_CODE==0x142}", 1},
        ExpressionCase{"FilterNot", "?*{!(VI_ATTR_SLOT==5)}", 0},
        ExpressionCase{"FilterString", "?*{VI_ATTR_RSRC_CLASS==\"INSTR\"}", 1},
        ExpressionCase{"FilterOnAnAttributeTheResourceLacks", "?*{VI_ATTR_GPIB_PRIMARY_ADDR==7}",
                       0},
        ExpressionCase{"NameFailsFilterNotAsked", "GPIB?*{VI_ATTR_MANF_ID==0x0FFF}", 0},
        ExpressionCase{"BraceInAListIsAName", "VXI0::24::INS[{T]R", 1},
        ExpressionCase{"UnknownAttribute", "?*{VI_ATTR_NO_SUCH==1}", -1},
        ExpressionCase{"StringForANumber", "?*{VI_ATTR_MANF_ID==\"x\"}", -1},
        ExpressionCase{"NumberForAString", "?*{VI_ATTR_RSRC_CLASS==1}", -1},
        ExpressionCase{"UnclosedFilter", "?*{VI_ATTR_SLOT==5", -1},
        ExpressionCase{"EmptyFilter", "?*{}", -1},
        ExpressionCase{"MissingOperand", "?*{VI_ATTR_SLOT==5 &&}", -1},
        ExpressionCase{"LeadingStar", "*INSTR", -1}, ExpressionCase{"UnclosedList", "[abc", -1},
        ExpressionCase{"Empty", "", -1}, ExpressionCase{"DeepButAllowed", Nested(30), 1},
        ExpressionCase{"TooDeep", Nested(10000), -1},
        ExpressionCase{
            "TooDeepFilter",
            "?*{" + std::string(300, '(') + "VI_ATTR_SLOT==5" + std::string(300, ')') + "}", -1},
        ExpressionCase{"TooLong", std::string(2000, '?'), -1},
        ExpressionCase{"ManyRepeatsStayLinear", "V" + std::string(500, '*') + "?*", 1}),
    sfp_test::RowName());

} // namespace
