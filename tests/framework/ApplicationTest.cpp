// The program's start: RunApplication builds the toolkit's application, which
// takes the process locale from the environment, and runs the start-up hook.
#include "framework/Application.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr const char* kCommaLocale = "de_DE.UTF-8";

bool HasDecimalComma(const char* name) {
    const bool made = std::setlocale(LC_NUMERIC, name) != nullptr &&
                      std::string(std::localeconv()->decimal_point) == ",";
    std::setlocale(LC_NUMERIC, "C");
    return made;
}

// A locale with a decimal comma: the machine's, or one made here in a
// folder of this run's own, which the C library then reads through LOCPATH.
bool ProvideCommaLocale(std::filesystem::path& madeIn) {
    if (HasDecimalComma(kCommaLocale)) {
        return true;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "sfp-locale-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        return false;
    }
    const std::filesystem::path dir = pattern;
    madeIn = dir;
    const std::string command =
        "localedef -i de_DE -f UTF-8 '" + (dir / kCommaLocale).string() + "' >/dev/null 2>&1";
    (void)std::system(command.c_str()); // warnings give a non-zero code; the result decides
    setenv("LOCPATH", dir.c_str(), 1);
    return HasDecimalComma(kCommaLocale);
}

class LocaleProbe : public CApplication {
public:
    bool InitInstance() override {
        numeric = std::setlocale(LC_NUMERIC, nullptr);
        characters = std::setlocale(LC_CTYPE, nullptr);
        char text[32];
        std::snprintf(text, sizeof text, "%.1f", 50.5);
        printed = text;
        parsed = std::strtod("50.5", nullptr);
        return false;
    }

    std::string numeric;
    std::string characters;
    std::string printed;
    double parsed = 0;
};

TEST(RunApplication, KeepsNumbersInTheCNotationUnderTheUsersLocale) {
    std::filesystem::path madeIn;
    const bool provided = ProvideCommaLocale(madeIn);
    // Removed at the end: the C library has its data once the locale is selected.
    const std::unique_ptr<const std::filesystem::path, void (*)(const std::filesystem::path*)>
        cleanUp(&madeIn, [](const std::filesystem::path* dir) {
            std::error_code ignored;
            if (!dir->empty()) {
                std::filesystem::remove_all(*dir, ignored);
            }
        });
    if (!provided) {
        GTEST_SKIP() << "no locale with a decimal comma could be made (localedef and the "
                        "de_DE locale source are needed)";
    }
    setenv("LC_ALL", kCommaLocale, 1);
    LocaleProbe app;
    char name[] = "vlm7203-sfp";
    char option[] = "/a";
    char resource[] = "GPIB0::13::INSTR";
    char* argv[] = {name, option, resource, nullptr};
    EXPECT_EQ(RunApplication(3, argv), 0) << "the start-up hook refused: the program ends";
    unsetenv("LC_ALL");
    EXPECT_EQ(app.numeric, "C");
    EXPECT_EQ(app.printed, "50.5");
    EXPECT_EQ(app.parsed, 50.5);
    EXPECT_NE(app.characters.find("de_DE"), std::string::npos)
        << "only the numbers leave the user's locale: " << app.characters;
    EXPECT_EQ(app.m_commandLine, "/a GPIB0::13::INSTR");
}

} // namespace
