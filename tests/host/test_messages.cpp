// The messages the fuzz test accepts as answers (fuzz::judge) against the
// texts the add-in's sources hold and the table of messages in README.md:
// the three lists must name the same texts, so that an answer can only pass
// as documented when the add-in really writes it and README shows it.
#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/host/fuzz_support.h"

namespace {

using fuzz::WorksheetValue;
using ::testing::IsEmpty;

// ---------------------------------------------------------------- the matcher

struct FormatCase {
    const char* format;
    const char* text;
    bool matches;
};

TEST(MessageFormat, ReadsEachIntegerAndTakesEveryOtherCharacterAsItStands)
{
    const FormatCase cases[] = {
        {"in %iD", "in 3D", true},
        {"in %iD", "in -11D", true},
        {"in %iD", "in 2147483647D", true},
        {"in %iD", "in D", false},
        {"in %iD", "in -D", false},
        {"in %iD", "in +3D", false},
        {"in %iD", "in 2.5D", false},
        {"in %iD", "in 1e3D", false},
        {"in %iD", "in 3 D", false},
        {"in %iD", "in %iD", false},
        {"in %iD", "in 3D ", false},
        {"in %iD", "in 3", false},
        {"(%i <= n <= %i)", "(3 <= n <= 1024)", true},
        {"(%i <= n <= %i)", "(3 <= n <= )", false},
        // No pattern syntax: brackets, dots and plus signs are characters.
        {"with Interp2dTab()", "with Interp2dTab()", true},
        {"with Interp2dTab()", "with Interp2dTab", false},
        {"(1 <= Beta <= 1.99)", "(1 <= Beta <= 1x99)", false},
        {"a+b", "aab", false},
        {"100%%", "100%", true},
        {"100%%", "100%%", false},
        // An integer followed by a digit of the format: the integer gives way.
        {"%i5", "125", true},
        {"%i%i", "12", true},
        {"%i%i", "1", false},
        {"", "", true},
        {"", "x", false},
        {"x", "", false},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(fuzz::matchesFormat(c.text, c.format), c.matches)
            << "format \"" << c.format << "\", text \"" << c.text << "\"";
}

// Written out with integers of several signs and lengths, each format is
// matched by itself only: an answer can never be taken for another message.
TEST(MessageFormat, EachTextOfAFormatMatchesThatFormatAlone)
{
    const auto& formats = fuzz::errorMessageFormats();
    for (const char* integer : {"0", "7", "-11", "1048575"}) {
        for (const std::string_view format : formats) {
            std::string text(format);
            for (std::size_t at = text.find("%i"); at != std::string::npos; at = text.find("%i", at))
                text.replace(at, 2, integer);
            std::vector<std::string_view> matching;
            for (const std::string_view other : formats)
                if (fuzz::matchesFormat(text, other))
                    matching.push_back(other);
            EXPECT_EQ(matching, std::vector<std::string_view>{format}) << text;
        }
    }
}

// ---------------------------------------------------------------- the judgement of texts

struct TextCase {
    const char* function;
    const char* text;
    bool accepted;
};

TEST(JudgedText, IsAcceptedOnlyAsADocumentedMessageFromItsFunction)
{
    const TextCase cases[] = {
        {"Interp1d", "#ERROR: invalid method value", true},
        {"InterpNd", "#ERROR: linear interpolation not available in 3D", true},
        {"InterpNd", "#ERROR: singular Kriging matrix (dsysvx INFO = -11)", true},
        {"Interp3d", "#ERROR: too few data, a minimum of 4 points are required in 3D", true},
        {"Interp2d", "#ERROR: bilinear interpolation available only with Interp2dTab()", true},
        {"GpStatsNd", "#ERROR: NbClass out of range (1 <= NbClass <= 1048575)", true},
        // Not one of the add-in's messages, though it looks like one.
        {"Interp1d", "#ERROR: something else", false},
        {"Interp1d", "#ERROR: ", false},
        {"Interp1d", "#ERROR: invalid method value.", false},
        {"Interp1d", "#ERROR:  invalid method value", false},
        {"Interp1d", "#error: invalid method value", false},
        {"Interp1d", "invalid method value", false},
        {"InterpNd", "#ERROR: linear interpolation not available in %iD", false},
        {"InterpNd", "#ERROR: linear interpolation not available in 2.5D", false},
        {"InterpNd", "#ERROR: singular Kriging matrix (dsysvx INFO = 4", false},
        {"Interp2d", "#ERROR: bilinear interpolation available only with Interp2dTab", false},
        {"GpVariogram", "#ERROR: Beta out of range (1 <= Beta <= 1x99)", false},
        {"GpStatsNd", "#ERROR: NbClass out of range (1 <= NbClass <= 1048575", false},
        {"GpStatsNd", "std::bad_alloc", false},
        // The conversion messages name an argument of the function, of the kind
        // that conversion reads.
        {"Interp1d", "parameter is nil, x0Star Conversion to Double", true},
        {"Interp2d", "parameter is error, x1Star Conversion to Double", true},
        {"InterpNd", "invalid asynch conext, xStar Conversion to Double", true},
        {"Interp1d", "parameter is nil, x1Star Conversion to Double", false},
        {"Interp1d", "parameter is nil, x0Values Conversion to Double", false},
        {"Interp1d", "parameter is nil, x0Star", false},
        {"Interp1d", "parameter is nil,  Conversion to Double", false},
        {"Interp1d", "expected a double or nothing, got something else SubKriging", true},
        {"GpRegressNd", "Multiple values given where one expected for DoubleOrNothing Nugget", true},
        {"CsApprox2d", "expected a double or nothing, got something else SubKriging", false},
        {"GpVariogram", "Multiple values given where one expected for DoubleOrNothing Variogram", false},
        {"GpRegressNd", "non number cell asked to be a number", true},
        {"InterpNd", "non number cell asked to be a number", false},
    };
    for (const TextCase& c : cases) {
        const fuzz::Call call{c.function, {}};
        const auto fault = fuzz::judge(call, WorksheetValue::text(c.text), true);
        EXPECT_EQ(!fault.has_value(), c.accepted) << c.function << " answering \"" << c.text << "\"";
    }
}

// ---------------------------------------------------------------- the sources and README.md

bool isIdentifierCharacter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The string literals of a C or C++ source, adjacent ones joined as the
// compiler joins them; comments, character literals and numbers are skipped,
// raw strings read to their delimiter, the usual escapes decoded.
std::vector<std::string> stringLiterals(std::string_view source)
{
    std::vector<std::string> found;
    bool joins = false;  // the last token was a string literal
    std::size_t i = 0;
    const auto keep = [&](std::string literal) {
        if (joins)
            found.back() += literal;
        else
            found.push_back(std::move(literal));
        joins = true;
    };
    while (i < source.size()) {
        const char c = source[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            ++i;
        } else if (source.substr(i, 2) == "//") {
            i = std::min(source.find('\n', i), source.size());
        } else if (source.substr(i, 2) == "/*") {
            const std::size_t end = source.find("*/", i + 2);
            i = end == std::string_view::npos ? source.size() : end + 2;
        } else if (isIdentifierCharacter(c)) {
            // A name or a number (with its digit separators); a prefix of a literal.
            const bool number = c >= '0' && c <= '9';
            std::size_t j = i;
            while (j < source.size() &&
                   (isIdentifierCharacter(source[j]) || (number && (source[j] == '\'' || source[j] == '.'))))
                ++j;
            const std::string_view word = source.substr(i, j - i);
            const bool quoted = j < source.size() && (source[j] == '"' || source[j] == '\'');
            const bool prefix = word == "L" || word == "u" || word == "U" || word == "u8";
            const bool rawPrefix = word == "R" || word == "LR" || word == "uR" || word == "UR" || word == "u8R";
            if (quoted && rawPrefix && source[j] == '"') {
                const std::size_t open = source.find('(', j);
                const std::string close = ")" + std::string(source.substr(j + 1, open - j - 1)) + "\"";
                const std::size_t end = source.find(close, open);
                keep(std::string(source.substr(open + 1, end - open - 1)));
                i = end == std::string_view::npos ? source.size() : end + close.size();
            } else if (quoted && prefix) {
                i = j;  // the literal itself comes next
            } else {
                joins = false;
                i = j;
            }
        } else if (c == '"' || c == '\'') {
            std::string literal;
            std::size_t j = i + 1;
            for (; j < source.size() && source[j] != c && source[j] != '\n'; ++j) {
                if (source[j] != '\\' || j + 1 == source.size()) {
                    literal += source[j];
                    continue;
                }
                const char escaped = source[++j];
                switch (escaped) {
                case 'n': literal += '\n'; break;
                case 't': literal += '\t'; break;
                case '\\':
                case '"':
                case '\'':
                case '?': literal += escaped; break;
                default: literal += '\\'; literal += escaped; break;
                }
            }
            i = j + 1;
            if (c == '"')
                keep(std::move(literal));
            else
                joins = false;
        } else {
            joins = false;
            ++i;
        }
    }
    return found;
}

TEST(StringLiterals, AreReadAsTheCompilerReadsThem)
{
    const std::string_view source = R"source(
        // "#ERROR: in a comment"
        /* "#ERROR: in a block
           comment" */
        const char* a = "#ERROR: one " "piece"
                        " after another";
        char quote = '"', apostrophe = '\'';
        int n = 1'000'000;
        const char* b = "an \"escaped\" quote\\";
        auto c = u8"prefixed";
        auto d = R"x(raw ")" text)x";
    )source";
    EXPECT_EQ(stringLiterals(source), (std::vector<std::string>{"#ERROR: one piece after another",
                                                                 "an \"escaped\" quote\\", "prefixed",
                                                                 "raw \")\" text"}));
}

// The string literals of the add-in's sources: every folder whose code goes
// into the add-in, with the file each comes from.
std::vector<std::pair<std::string, std::string>> addInLiterals()
{
    const std::filesystem::path root = TAVLERA_SOURCE_DIR;
    std::vector<std::pair<std::string, std::string>> found;
    for (const char* folder : {"addin", "engine", "worksheet", "xlkit", "csa", "lapack", "libm", "mingw"}) {
        if (!std::filesystem::is_directory(root / folder))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (!entry.is_regular_file() ||
                !(extension == ".c" || extension == ".cpp" || extension == ".h" || extension == ".inc"))
                continue;
            const std::string name = std::filesystem::relative(entry.path(), root).generic_string();
            for (std::string& literal : stringLiterals(fuzz::readFile(entry.path())))
                found.emplace_back(std::move(literal), name);
        }
    }
    return found;
}

// The test programs read the sources where the build found them; a Windows
// build run elsewhere (under Wine) may not reach them.
bool sourcesAtHand()
{
    return std::filesystem::is_regular_file(std::filesystem::path(TAVLERA_SOURCE_DIR) / "README.md") &&
           std::filesystem::is_directory(std::filesystem::path(TAVLERA_SOURCE_DIR) / "engine");
}

#if defined(_WIN32)
#define REQUIRE_SOURCES()                                                                                          \
    if (sourcesAtHand()) {                                                                                         \
    } else                                                                                                         \
        GTEST_SKIP() << "the sources are not at " TAVLERA_SOURCE_DIR
#else
#define REQUIRE_SOURCES() ASSERT_TRUE(sourcesAtHand()) << "the sources are not at " TAVLERA_SOURCE_DIR
#endif

// The "#ERROR: " formats the add-in's sources hold.
std::set<std::string> sourceErrorFormats()
{
    std::set<std::string> formats;
    for (const auto& [literal, file] : addInLiterals())
        if (literal.starts_with("#ERROR: "))
            formats.insert(literal);
    return formats;
}

std::vector<std::string> onlyIn(const std::set<std::string>& these, const std::set<std::string>& those)
{
    std::vector<std::string> out;
    std::set_difference(these.begin(), these.end(), those.begin(), those.end(), std::back_inserter(out));
    return out;
}

// Every "#ERROR: " text of the add-in is a whole literal that the judge can
// match: not a piece joined at run time to others, and with no conversion
// but %i.
TEST(AddInMessages, AreWholeLiteralsWithIntegersOnly)
{
    REQUIRE_SOURCES();
    std::vector<std::string> unusable;
    for (const auto& [literal, file] : addInLiterals()) {
        const std::size_t mark = literal.find("#ERROR");
        if (mark == std::string::npos)
            continue;
        bool usable = mark == 0 && literal.size() > std::string_view("#ERROR: ").size() &&
                      literal.starts_with("#ERROR: ");
        for (std::size_t at = literal.find('%'); usable && at != std::string::npos; at = literal.find('%', at + 2))
            usable = at + 1 < literal.size() && (literal[at + 1] == 'i' || literal[at + 1] == '%');
        if (!usable)
            unusable.push_back(file + ": \"" + literal + "\"");
    }
    EXPECT_THAT(unusable, IsEmpty());
    EXPECT_FALSE(sourceErrorFormats().empty());
}

TEST(AddInMessages, AreTheTextsTheFuzzJudgeAccepts)
{
    REQUIRE_SOURCES();
    const std::set<std::string> inSources = sourceErrorFormats();
    std::set<std::string> judged;
    for (const std::string_view format : fuzz::errorMessageFormats())
        judged.insert(std::string(format));
    EXPECT_THAT(onlyIn(inSources, judged), IsEmpty()) << "texts of the add-in that the fuzz judge refuses";
    EXPECT_THAT(onlyIn(judged, inSources), IsEmpty()) << "texts the fuzz judge accepts that the add-in never writes";
}

// The conversion messages the judge accepts are assembled by the kit from
// its own texts: a failure, ", " and the ending.
TEST(AddInMessages, ConversionMessagesAreTheKitsTexts)
{
    REQUIRE_SOURCES();
    std::set<std::string> kitLiterals;
    for (const auto& [literal, file] : addInLiterals())
        if (file.starts_with("xlkit/"))
            kitLiterals.insert(literal);
    for (const fuzz::ConversionMessage& message : fuzz::conversionMessages()) {
        std::string failure(message.failure);
        if (failure.ends_with(", ") && !kitLiterals.contains(failure))
            failure.resize(failure.size() - 2);
        EXPECT_TRUE(kitLiterals.contains(failure)) << "\"" << message.failure << "\"";
        if (!message.ending.empty()) {
            EXPECT_TRUE(kitLiterals.contains(std::string(message.ending))) << "\"" << message.ending << "\"";
        }
    }
}

// The first column of the table under "### Messages", each cell's text
// between backquotes.
std::set<std::string> readmeMessages(const std::string& readme)
{
    std::set<std::string> messages;
    std::istringstream lines(readme);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("#")) {
            inSection = line == "### Messages";
            continue;
        }
        if (!inSection || !line.starts_with("|"))
            continue;
        const std::size_t end = line.find('|', 1);
        std::string cell = line.substr(1, end == std::string::npos ? std::string::npos : end - 1);
        cell.erase(0, cell.find_first_not_of(' '));
        cell.erase(cell.find_last_not_of(' ') + 1);
        if (cell.size() >= 2 && cell.front() == '`' && cell.back() == '`')
            messages.insert(cell.substr(1, cell.size() - 2));
    }
    return messages;
}

TEST(AddInMessages, AreTheMessagesReadmeLists)
{
    REQUIRE_SOURCES();
    const std::set<std::string> inReadme =
        readmeMessages(fuzz::readFile(std::filesystem::path(TAVLERA_SOURCE_DIR) / "README.md"));
    ASSERT_FALSE(inReadme.empty()) << "no table of messages under \"### Messages\" in README.md";
    const std::set<std::string> inSources = sourceErrorFormats();
    EXPECT_THAT(onlyIn(inSources, inReadme), IsEmpty()) << "texts of the add-in missing from README.md";
    EXPECT_THAT(onlyIn(inReadme, inSources), IsEmpty()) << "texts in README.md that the add-in never writes";
}

} // namespace
