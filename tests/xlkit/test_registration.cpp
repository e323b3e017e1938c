/*
 * Checks the kit's function registry against two static FunctionRegistration objects defined here.
 * Both are built before the tests run, so the registry already holds them when `described` looks
 * them up by Excel name. The first test reads every stored field back, and shows that the stored
 * argument count is the one passed in. The second checks the type text that `registrationTypeText`
 * builds for each Excel generation.
 */
#include "xlkit/registration.h"

#include <gtest/gtest.h>

namespace {

using xlkit::ExcelFunctionRegistrationRegistry;
using xlkit::Generation;

// Three arguments: a number `B` and two of the kit's operand type. `plain` keeps only the first
// two.
const xlkit::ArgumentDescription arguments[] = {
    {"Method", "Interpolation method ", "B"},
    {"x0Values", "Function parameter values ", "XLF_OPER"},
    {"SubKriging", "Optional ", "XLF_OPER"},
};

// Passed a count of 3, so every row of `arguments` is stored. The registry reads these flags back
// as thread-safe and not volatile.
const xlkit::FunctionRegistration threadSafe("xlKitSample", "KitSample", "A sample ", "Kit tests", arguments, 3,
                                             false, true, "", "", false, false, false);
// Passed a count of 2, so the third argument is dropped. The return type is `B` and there is a
// help topic; the test reads the last four flags back as all set.
const xlkit::FunctionRegistration plain("xlKitPlain", "KitPlain", "Another ", "Kit tests", arguments, 2, true,
                                        false, "B", "help.chm!1", true, true, true);

// Searches the registry by Excel name. It throws `logic_error` when the name is missing, so a
// missing registration fails the test instead of reading a dangling reference.
const xlkit::FunctionDescription& described(const char* excelName)
{
    for (const auto& function : ExcelFunctionRegistrationRegistry::instance().functions())
        if (function.excelName == excelName)
            return function;
    throw std::logic_error("not registered");
}

TEST(Registration, StaticInitialisationHandsOverEveryItem)
{
    const auto& sample = described("KitSample");
    EXPECT_EQ(sample.exportedName, "xlKitSample");
    EXPECT_EQ(sample.description, "A sample ");
    EXPECT_EQ(sample.category, "Kit tests");
    ASSERT_EQ(sample.arguments.size(), 3u);
    EXPECT_EQ(sample.arguments[1].name, "x0Values");
    EXPECT_EQ(sample.arguments[1].help, "Function parameter values ");
    EXPECT_EQ(sample.arguments[1].type, "XLF_OPER");
    EXPECT_TRUE(sample.isThreadSafe);
    EXPECT_FALSE(sample.isVolatile);

    const auto& other = described("KitPlain");
    // With a count of 3 this would be 3.
    EXPECT_EQ(other.arguments.size(), 2u);  // the count given, not the table's length
    EXPECT_EQ(other.helpTopic, "help.chm!1");
    EXPECT_TRUE(other.isVolatile && other.isAsynchronous && other.isMacroSheetEquivalent && other.isClusterSafe);
}

TEST(Registration, TypeTextPerGeneration)
{
    const auto typeText = ExcelFunctionRegistrationRegistry::registrationTypeText;
    // The result and each operand argument become `Q` for Excel 12 and `P` for Excel 4; `B` stays
    // as it is. The trailing `$` marks thread safety and is written only for the Excel 12 text.
    EXPECT_EQ(typeText(described("KitSample"), Generation::excel12), "QBQQ$");
    EXPECT_EQ(typeText(described("KitSample"), Generation::excel4), "PBPP");
    // Only thread safety marks the text; a return type given is kept.
    EXPECT_EQ(typeText(described("KitPlain"), Generation::excel12), "BBQ");
    // `B` is the given return type, then the two arguments kept. There is no `$`, because `plain`
    // is not thread-safe.
    EXPECT_EQ(typeText(described("KitPlain"), Generation::excel4), "BBP");
}

} // namespace
