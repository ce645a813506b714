// The operator help text in the source tree: its links lead somewhere, its
// contents page reaches every topic, and it quotes the program's messages as
// the program shows them.
// GCC 12 with the sanitizers warns of an uninitialised std::function inside
// <regex>'s own automaton: a false alarm in the library's code, which would
// fail the sanitizer build.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "res/ResourceIds.h"
#include "res/StringTable.h"
#include "visa/statusdesc.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadHelpFile() {
    std::ifstream file(SFP_HELP_FILE, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> AllMatches(const std::string& text, const std::regex& pattern) {
    std::vector<std::string> found;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1].str());
    }
    return found;
}

// Anchors as the help viewer looks them up: name="...", in double quotes.
std::vector<std::string> AnchorNames(const std::string& html) {
    return AllMatches(html, std::regex(R"re(<a\s+name="([^"]*)")re"));
}

std::vector<std::string> LinkTargets(const std::string& html) {
    return AllMatches(html, std::regex(R"re(href="#([^"]*)")re"));
}

// The text as a reader sees it: comments and tags gone, each run of blanks
// and line ends one blank, entities decoded (&nbsp; is a blank that stays).
std::string RenderedText(const std::string& html) {
    std::string text = std::regex_replace(html, std::regex(R"(<!--[\s\S]*?-->)"), "");
    text = std::regex_replace(text, std::regex(R"(<br\s*/?>)"), "\n");
    text = std::regex_replace(text, std::regex(R"(<[^>]*>)"), "");
    text = std::regex_replace(text, std::regex(R"([ \t\r\n]+)"), " ");
    const std::pair<const char*, const char*> entities[] = {
        {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos;
             at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), character);
        }
    }
    return text;
}

TEST(HelpFile, HasTheContentsTopicThatTheProgramOpens) {
    const std::string html = ReadHelpFile();
    ASSERT_FALSE(html.empty()) << "cannot read " << SFP_HELP_FILE;
    EXPECT_NE(html.find(R"(<a name="context-1"></a>)"), std::string::npos);
}

TEST(HelpFile, EveryLinkLeadsToAnAnchorAndEveryAnchorIsNamedOnce) {
    const std::string html = ReadHelpFile();
    std::map<std::string, int> anchors;
    for (const std::string& name : AnchorNames(html)) {
        ++anchors[name];
    }
    for (const auto& [name, count] : anchors) {
        EXPECT_EQ(count, 1) << "anchor " << name << " is given " << count << " times";
        EXPECT_TRUE(std::regex_match(name, std::regex("context-[1-9][0-9]*")))
            << "anchor " << name << " is not named by a context number";
    }
    const std::vector<std::string> targets = LinkTargets(html);
    EXPECT_FALSE(targets.empty());
    for (const std::string& target : targets) {
        EXPECT_TRUE(anchors.contains(target)) << "link to #" << target << " has no anchor";
    }
}

TEST(HelpFile, ContentsTopicLinksToEveryOtherTopic) {
    const std::string html = ReadHelpFile();
    const std::size_t begin = html.find(R"(<a name="context-1")");
    ASSERT_NE(begin, std::string::npos);
    const std::size_t end = html.find("<a name=", begin + 1);
    const std::vector<std::string> contents = LinkTargets(html.substr(begin, end - begin));
    const std::set<std::string> listed(contents.begin(), contents.end());
    for (const std::string& name : AnchorNames(html)) {
        if (name != "context-1") {
            EXPECT_TRUE(listed.contains(name))
                << "topic " << name << " is not on the contents page";
        }
    }
}

TEST(HelpFile, QuotesEveryMessageAsTheProgramShowsIt) {
    const std::string text = RenderedText(ReadHelpFile());
    std::vector<std::string> messages;
    for (unsigned id :
         {IDS_NO_DRIVER_DLL, IDS_NO_VISA_DLL, IDS_DEFAULT_RM_FAILED, IDS_INSTRUMENT_NOT_FOUND,
          IDS_CANCEL_NON_LIVE, IDS_INIT_FAILED, IDS_DEVICE_NOT_CREATED, IDS_TIME_OUT,
          IDS_ENTRY_TOO_LONG, IDS_SELFTEST_PASSED}) {
        messages.push_back(LoadStringResource(id));
    }
    // "%s" is the instrument's own text; "%s: %d" the verdict and its code.
    const std::string reportsError = LoadStringResource(IDS_INSTRUMENT_REPORTS_ERROR);
    messages.push_back(reportsError.substr(0, reportsError.find("%s")));
    messages.push_back(LoadStringResource(IDS_SELFTEST_FAILED) + ": ");
    // Every failure status without a message of its own is shown as the
    // driver's description with the status name.
    for (const SfpStatusDescription& status : kSfpStatusDescriptions) {
        if (status.code < 0 && status.code != VI_ERROR_TMO && status.code != STATUS_INSTR_ERROR &&
            status.code != STATUS_BUSY) {
            messages.push_back(std::string(status.text) + " (" + status.name + ")");
        }
    }
    for (const std::string& message : messages) {
        ASSERT_FALSE(message.empty());
        EXPECT_NE(text.find(message), std::string::npos)
            << "the help does not quote \"" << message << "\"";
    }
}

} // namespace
