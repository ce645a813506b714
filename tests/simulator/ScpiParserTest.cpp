/*
 * Checks the SCPI text functions with tables: splitting a program message into commands, matching
 * a command's header against a pattern, and matching text against a glob. For the first, Describe
 * turns each parsed command into one line of text, so that a row can state its whole result as
 * strings. The pattern tests send their header through the same parser, so they depend on it
 * working. One further test looks at the parsed path itself, because its sharing does not show in
 * the text.
 */
#include "TableTest.h"
#include "simulator/Scpi.h"
#include "simulator/ScpiErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sfp_test::PrintTo;

// Marks the kind of each parameter, so that a wrong kind fails a row even if the characters agree:
// numbers get a #, strings get single quotes, and character data stands bare. A command with an
// error shows its number alone, without header or parameters.
std::string Describe(const sim::Command& c) {
    if (c.error != 0) {
        return "error " + std::to_string(c.error);
    }
    std::string out = c.HeaderText();
    for (const auto& p : c.parameters) {
        out += " ";
        switch (p.kind) {
        case sim::ParameterKind::Numeric:
            // std::to_string writes six decimals, hence "#100.000000" for 100; smaller differences
            // would not show. The unit follows the number unscaled, so 50 MHZ stays 50 and not
            // 50000000.
            out += "#" + std::to_string(p.number) + p.unit;
            break;
        case sim::ParameterKind::Character:
            out += p.text;
            break;
        case sim::ParameterKind::String:
            // The text is printed as parsed, without escaping, so a doubled quote in the message
            // shows as one: 'it''s' gives 'it's'.
            out += "'" + p.text + "'";
            break;
        }
    }
    return out;
}

struct ParseCase {
    const char* name;
    const char* message;
    // One entry for each command in the order sent, with failed ones included as "error" and their
    // number.
    std::vector<std::string> commands;
};

class ProgramMessage : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ProgramMessage, SplitsIntoCommands) {
    std::vector<std::string> got;
    for (const auto& command : sim::ParseProgramMessage(GetParam().message)) {
        got.push_back(Describe(command));
    }
    // Comparing whole vectors also catches a command that is missing, extra or out of order.
    EXPECT_EQ(got, GetParam().commands);
}

// A header without a leading colon continues from the branch of the one before: after CAL:RCF,
// CSET means CAL:CSET. Numbers are worked out whatever their form: .5000000000E8 is 50000000, #H2f
// is 2 * 16 + 15 = 47 and #q17 is 8 + 7 = 15. A header may have 12 keywords once its path is
// added, and the 13th gives -113. In the last row the path grows by one keyword a command, so Q:R
// still fits with 12 and S:T fails with 13, while *OPC after it is parsed as usual.
INSTANTIATE_TEST_SUITE_P(
    Table, ProgramMessage,
    ::testing::Values(
        ParseCase{"CommonQuery", "*IDN?", {"*IDN?"}},
        ParseCase{"LowerCase", "cal:rcf 100", {"CAL:RCF #100.000000"}},
        ParseCase{
            "PathRuleKeepsTheBranch", "CAL:RCF 50;CSET ON", {"CAL:RCF #50.000000", "CAL:CSET ON"}},
        ParseCase{"LeadingColonGoesToRoot", "UNIT:POW W;:MEAS?", {"UNIT:POW W", "MEAS?"}},
        ParseCase{"CommonCommandKeepsThePath",
                  "STAT:QUES:ENAB 8;*CLS;COND?",
                  {"STAT:QUES:ENAB #8.000000", "*CLS", "STAT:QUES:COND?"}},
        ParseCase{"WhiteSpaceAfterCommas",
                  "MEAS:POW:AC? AUTO,DEF, .5000000000E8",
                  {"MEAS:POW:AC? AUTO DEF #50000000.000000"}},
        ParseCase{"SignedExponent", "X -1.5e-3", {"X #-0.001500"}},
        ParseCase{"DoubleQuotedString", "MEM:SEL \"TBL100PCT\"", {"MEM:SEL 'TBL100PCT'"}},
        ParseCase{"SingleQuotedWithDoubledQuote", "MEM:SEL 'it''s'", {"MEM:SEL 'it's'"}},
        ParseCase{"SemicolonInsideString", "MEM:SEL \"a;b\";*OPC", {"MEM:SEL 'a;b'", "*OPC"}},
        ParseCase{"TrailingSemicolon", "*RST;", {"*RST"}},
        ParseCase{"UnterminatedString", "MEM:SEL \"abc", {"error -102"}},
        ParseCase{"EmptyKeyword", "CAL::RCF 5", {"error -102"}},
        ParseCase{"BadNumber", "CAL:RCF 1.2.3", {"error -102"}},
        ParseCase{"EmptyParameter", "MEAS? AUTO,,1", {"error -102"}},
        ParseCase{"ErrorDoesNotStopSplitting", "CAL::X;*OPC?", {"error -102", "*OPC?"}},
        ParseCase{"UnitAttached", "FREQ 50MHZ", {"FREQ #50.000000MHZ"}},
        ParseCase{"UnitAfterABlank", "FREQ 50 mhz", {"FREQ #50.000000MHZ"}},
        ParseCase{"ExponentThenUnit", "FREQ 5E7HZ", {"FREQ #50000000.000000HZ"}},
        ParseCase{"UnitWithoutNumber", "FREQ HZ", {"FREQ HZ"}},
        ParseCase{"TwoUnits", "FREQ 5 HZ HZ", {"error -102"}},
        ParseCase{"Hexadecimal", "*ESE #H2f", {"*ESE #47.000000"}},
        ParseCase{"Octal", "*ESE #q17", {"*ESE #15.000000"}},
        ParseCase{"Binary", "*ESE #B101", {"*ESE #5.000000"}},
        ParseCase{"OctalDigitTooLarge", "*ESE #Q8", {"error -102"}},
        ParseCase{"NonDecimalWithoutDigits", "*ESE #H", {"error -102"}},
        ParseCase{"KeywordSuffixKept", "OUTP2:ROSC1 ON", {"OUTP2:ROSC1 ON"}},
        ParseCase{"HeaderDeeperThanAnyCommand", "A:B:C:D:E:F:G:H:I:J:K:L:M", {"error -113"}},
        ParseCase{"RelativeHeadersDeepenThePath",
                  "A:B:C:D:E:F;G:H;I:J;K:L;M:N;O:P;Q:R;S:T;*OPC",
                  {"A:B:C:D:E:F", "A:B:C:D:E:G:H", "A:B:C:D:E:G:I:J", "A:B:C:D:E:G:I:K:L",
                   "A:B:C:D:E:G:I:K:M:N", "A:B:C:D:E:G:I:K:M:O:P", "A:B:C:D:E:G:I:K:M:O:Q:R",
                   "error -113", "*OPC"}}),
    sfp_test::RowName());

// The commands that follow one path share it: kept once, not once per command.
TEST(ProgramMessage, CommandsOfOnePathShareIt) {
    const auto commands = sim::ParseProgramMessage("STAT:QUES:ENAB 1;ENAB?;COND?;*CLS;PTR?");
    // Must stop the test on failure, since the lines below index up to the fifth command.
    ASSERT_EQ(commands.size(), 5u);
    // Compares the pointers, not the keywords: two equal copies of the path would fail.
    EXPECT_EQ(commands[1].path.get(), commands[2].path.get());
    // Index 3 is *CLS, so this pair lies on either side of the common command.
    EXPECT_EQ(commands[2].path.get(), commands[4].path.get()) << "a common command keeps it";
    // The path holds STAT and QUES but not the command's own last keyword, hence 2 and not 3. The
    // check also guards the index on the next line.
    ASSERT_EQ(commands[4].path->size(), 2u);
    EXPECT_EQ((*commands[4].path)[1].word, "QUES");
}

struct PatternCase {
    const char* name;
    // Capitals give the short form, the whole word the long form, and brackets enclose a keyword
    // that may be left out.
    const char* pattern;
    const char* header; // as a command sends it
    bool matches;
};

class HeaderPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(HeaderPatterns, MatchShortAndLongFormsAndOptionalNodes) {
    const auto commands = sim::ParseProgramMessage(GetParam().header);
    // The header must give exactly one command, or front() below would be undefined on an empty
    // result or would hide the others.
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(sim::HeaderPattern(GetParam().pattern).Matches(commands.front()), GetParam().matches);
}

// Only the exact short or long form counts, so CALI fails although it lies between CAL and
// CALIBRATION. Each optional keyword can be left out by itself: MEAS:AC skips POWer and still
// matches AC. A keyword left over at the end, such as DC, makes the match fail.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderPatterns,
    ::testing::Values(
        PatternCase{"ShortForm", "CALibration:RCFactor", "CAL:RCF", true},
        PatternCase{"LongForm", "CALibration:RCFactor", "CALIBRATION:RCFACTOR", true},
        PatternCase{"MixedForms", "CALibration:RCFactor", "CALIBRATION:RCF", true},
        PatternCase{"NeitherForm", "CALibration:RCFactor", "CALI:RCF", false},
        PatternCase{"OptionalLeft", "CALibration:CSET[:STATe]", "CAL:CSET", true},
        PatternCase{"OptionalGiven", "CALibration:CSET[:STATe]", "CAL:CSET:STAT", true},
        PatternCase{"OptionalFirst", "CALibration[:ALL]", "CAL", true},
        PatternCase{"TwoOptionals", "MEASure[:POWer][:AC]", "MEAS:AC", true},
        PatternCase{"TwoOptionalsBoth", "MEASure[:POWer][:AC]", "MEASURE:POW:AC", true},
        PatternCase{"ExtraKeyword", "MEASure[:POWer][:AC]", "MEAS:POW:DC", false},
        PatternCase{"CommonCommand", "*IDN", "*IDN", true},
        PatternCase{"CommonIsNotAKeyword", "*IDN", "IDN", false}),
    sfp_test::RowName());

struct GlobCase {
    const char* name;
    const char* pattern;
    const char* text;
    bool matches;
};

class Globs : public ::testing::TestWithParam<GlobCase> {};

// The pattern has to cover the whole text, so a prefix needs a star after it.
TEST_P(Globs, Match) {
    EXPECT_EQ(sim::GlobMatch(GetParam().pattern, GetParam().text), GetParam().matches);
}

// A star takes any run of characters: in *ERR* the first takes "SYST:" and the second "?". There
// is no escape for a literal star, but in *IDN? the leading star matches the one in the text. A
// question mark needs a character to match, so *TST? fails on "*TST", where nothing is left for
// it.
INSTANTIATE_TEST_SUITE_P(Table, Globs,
                         ::testing::Values(GlobCase{"Prefix", "MEAS*", "MEAS:POW:AC? AUTO", true},
                                           GlobCase{"IgnoresCase", "meas*", "MEAS?", true},
                                           GlobCase{"LiteralStarInText", "*IDN?", "*IDN?", true},
                                           GlobCase{"QuestionMarkIsOneCharacter", "*TST?", "*TST",
                                                    false},
                                           GlobCase{"Middle", "*ERR*", "SYST:ERR?", true},
                                           GlobCase{"NoMatch", "MEAS*", "CAL:ALL?", false}),
                         sfp_test::RowName());

} // namespace
