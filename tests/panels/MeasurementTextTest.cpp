/*
 * Checks, through tables of literal inputs and outputs, how text becomes instrument commands and
 * how a catalog reply becomes table names. Frequency text goes through BuildMeasurementQuery, a
 * catalog reply through SplitCatalog, and the items that yields are in the form QuoteTableName
 * takes. Each table feeds one parameterised test, whose row names come from the first field. The
 * last test covers the length limit of FormatCommand.
 */
#include "panels/MeasurementText.h"
#include "TableTest.h"

#include <gtest/gtest.h>

namespace {

using sfp_test::PrintTo;

struct FrequencyCase {
    const char* name;
    const char* text;
    const char* query;
};

class MeasurementQuery : public ::testing::TestWithParam<FrequencyCase> {};

TEST_P(MeasurementQuery, CarriesTenDigitsAndTheExponent) {
    EXPECT_EQ(BuildMeasurementQuery(GetParam().text), GetParam().query);
}

// The mantissa lies between .1 and 1, with a blank or minus before it: 2.4mhz is 2400000, hence
// .2400000000E7. In 12345678905 the eleventh digit is 5, so the tenth goes from 0 to 1.
// 99999999999 rounds up to a full power of ten, so the mantissa returns to .1 and the exponent
// moves from 11 to 12. Zero is written with exponent 0.
INSTANTIATE_TEST_SUITE_P(
    Table, MeasurementQuery,
    ::testing::Values(
        FrequencyCase{"InitialText", "50MHz", "MEAS:POW:AC? AUTO,DEF, .5000000000E8"},
        FrequencyCase{"KiloWithBlankLowerCase", "250 khz", "MEAS:POW:AC? AUTO,DEF, .2500000000E6"},
        FrequencyCase{"GigaMultiplies", "1.5GHz", "MEAS:POW:AC? AUTO,DEF, .1500000000E10"},
        FrequencyCase{"LowerCaseMIsMega", "2.4mhz", "MEAS:POW:AC? AUTO,DEF, .2400000000E7"},
        FrequencyCase{"Fraction", "0.001", "MEAS:POW:AC? AUTO,DEF, .1000000000E-2"},
        FrequencyCase{"ExponentForm", "1e6", "MEAS:POW:AC? AUTO,DEF, .1000000000E7"},
        FrequencyCase{"NumberStartingAtThePoint", ".5MHz", "MEAS:POW:AC? AUTO,DEF, .5000000000E6"},
        FrequencyCase{"Empty", "", "MEAS:POW:AC? AUTO,DEF, .0000000000E0"},
        FrequencyCase{"UnitAlone", "MHz", "MEAS:POW:AC? AUTO,DEF, .0000000000E0"},
        FrequencyCase{"LeadingWhiteSpace", " \t 7 k", "MEAS:POW:AC? AUTO,DEF, .7000000000E4"},
        FrequencyCase{"Negative", "-3.5MHZ", "MEAS:POW:AC? AUTO,DEF,-.3500000000E7"},
        FrequencyCase{"ExponentWithoutDigitsIsTheUnit", "5E",
                      "MEAS:POW:AC? AUTO,DEF, .5000000000E1"},
        FrequencyCase{"RoundsHalfUpAtTheEleventhDigit", "12345678905",
                      "MEAS:POW:AC? AUTO,DEF, .1234567891E11"},
        FrequencyCase{"RoundsDownBelowHalf", "12345678904.9",
                      "MEAS:POW:AC? AUTO,DEF, .1234567890E11"},
        FrequencyCase{"CarryRaisesTheExponent", "99999999999",
                      "MEAS:POW:AC? AUTO,DEF, .1000000000E12"},
        FrequencyCase{"OtherLetterIsHertz", "10 Hz", "MEAS:POW:AC? AUTO,DEF, .1000000000E2"},
        FrequencyCase{"OnlyTheBlankReachesTheUnit", "5\tM", "MEAS:POW:AC? AUTO,DEF, .5000000000E1"},
        FrequencyCase{"BeyondADoubleIsTheLargest", "1e999",
                      "MEAS:POW:AC? AUTO,DEF, .1797693135E309"},
        FrequencyCase{"BelowADoubleIsZero", "1e-999", "MEAS:POW:AC? AUTO,DEF, .0000000000E0"}),
    sfp_test::RowName{});

struct CatalogCase {
    const char* name;
    const char* catalog;
    std::vector<std::string> items;
};

class Catalog : public ::testing::TestWithParam<CatalogCase> {};

TEST_P(Catalog, SplitsIntoItems) {
    EXPECT_EQ(SplitCatalog(GetParam().catalog), GetParam().items);
}

// An opening quote turns into a blank, and an item that ends at a comma loses its last character,
// normally the closing quote. The final item loses just a line feed, so its closing quote becomes
// a blank too: " A" but " B ". An empty reply still gives one empty item, while a trailing comma
// adds none.
INSTANTIATE_TEST_SUITE_P(
    Table, Catalog,
    ::testing::Values(CatalogCase{"TwoQuotedNames", "\"A\",\"B\"\n", {" A", " B "}},
                      CatalogCase{"BareName", "TBL100PCT", {"TBL100PCT"}},
                      CatalogCase{"Empty", "", {""}}, CatalogCase{"LineFeedAlone", "\n", {""}},
                      CatalogCase{"TrailingComma", "\"A\",", {" A"}},
                      CatalogCase{"EmptyItemBetweenCommas", "\"A\",,\"B\"", {" A", "", " B "}},
                      CatalogCase{"UnquotedItemLosesItsLastCharacter", "AB,CD", {"A", "CD"}},
                      CatalogCase{"SimulatorCatalog",
                                  "\"TBL100PCT\",\"HF_SENSOR\",\"MW_SENSOR\"\n",
                                  {" TBL100PCT", " HF_SENSOR", " MW_SENSOR "}}),
    sfp_test::RowName{});

struct QuoteCase {
    const char* name;
    const char* table;
    const char* quoted;
};

class TableName : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(TableName, IsQuotedAsStringData) {
    EXPECT_EQ(QuoteTableName(GetParam().table), GetParam().quoted);
}

// At most one blank is taken from each end, which undoes what SplitCatalog leaves there. Inner
// quotes are doubled so that the whole name stays a single string: the semicolons in the last row
// remain data and do not start a new command.
INSTANTIATE_TEST_SUITE_P(
    Table, TableName,
    ::testing::Values(QuoteCase{"FirstItem", " A", "\"A\""}, QuoteCase{"LastItem", " B ", "\"B\""},
                      QuoteCase{"OnlyOneBlankEachSide", "  C  ", "\" C \""},
                      QuoteCase{"Empty", "", "\"\""}, QuoteCase{"Blank", " ", "\"\""},
                      QuoteCase{"QuoteInsideIsDoubled", "X\";*RST;\"", "\"X\"\";*RST;\"\"\""}),
    sfp_test::RowName{});

TEST(Command, FitsItsBufferOrIsRefused) {
    EXPECT_EQ(FormatCommand("CAL:RCF ", "100"), "CAL:RCF 100");
    EXPECT_EQ(FormatCommand("CAL:RCF ", ""), "CAL:RCF ");
    // The prefix has 8 characters, so 247 nines make exactly 255, the longest command accepted.
    const std::string longest(255 - 8, '9');
    // An assertion that stops the test, because the next line dereferences the result.
    ASSERT_TRUE(FormatCommand("CAL:RCF ", longest).has_value());
    EXPECT_EQ(FormatCommand("CAL:RCF ", longest)->size(), 255u);
    // One character more, 256 in all, yields no value instead of a shortened command.
    EXPECT_FALSE(FormatCommand("CAL:RCF ", longest + "9").has_value());
}

} // namespace
