// The scripts in tests/host/reproducers/ replay inputs that once harmed the
// user's Excel: a hang, reads out of bounds, wrong numbers under concurrent
// recalculation, non-finite numbers, a failure text that was no message.
// Each script runs in the stand-in Excel with the real add-in; every answer
// must be a documented message or a result of the promised shape with
// finite numbers, every call must return within the watchdog's limit, and
// calls made on several threads at once must give the single-thread answer.
#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <limits>
#include <atomic>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "tests/host/fuzz_support.h"

namespace {

// The scripts of the folder; or only the one TAVLERA_FUZZ_SCRIPT names, to
// replay a call that a fuzz run printed.
std::vector<std::string> scriptNames()
{
    if (const char* script = std::getenv("TAVLERA_FUZZ_SCRIPT"))
        return {std::filesystem::absolute(script).string()};
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(TAVLERA_REPRODUCERS))
        if (entry.path().extension() == ".txt")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class Reproducer : public ::testing::TestWithParam<std::string> {
protected:
    void TearDown() override { close(); }

    void open(const std::string& version)
    {
        close();
        excel.emplace(version);
        excel->loadAddIn(TAVLERA_ADDIN);
    }

    void close()
    {
        if (!excel)
            return;
        EXPECT_EQ(excel->nbUnfreedValues(), 0);
        if (excel->hasAddIn())
            excel->removeAddIn();
        excel.reset();
    }

    // One call under the watchdog; its answer judged.
    std::optional<fuzz::WorksheetValue> call(const fuzz::Call& call, const std::string& context)
    {
        std::optional<fuzz::WorksheetValue> answer;
        {
            const auto guard = watchdog.watch(call, context);
            answer = excel->call(call.function, call.arguments).value;
        }
        const auto fault = fuzz::judge(call, answer, excel->isNewGeneration());
        EXPECT_FALSE(fault) << context << ": " << call.function << " answered " << *fault;
        return answer;
    }

    void threads(const fuzz::ScriptStep& step, const std::string& context)
    {
        std::vector<std::optional<fuzz::WorksheetValue>> expected;
        for (const fuzz::Call& c : step.calls)
            expected.push_back(call(c, context + " (one thread)"));

        std::atomic<int> nbReady{0};
        std::atomic<int> nbWrong{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < step.nbThreads; ++t) {
            workers.emplace_back([&] {
                ++nbReady;
                while (nbReady.load() < step.nbThreads)
                    std::this_thread::yield();
                for (int round = 0; round < step.nbRounds; ++round)
                    for (std::size_t k = 0; k < step.calls.size(); ++k) {
                        const auto guard = watchdog.watch(step.calls[k], context);
                        if (excel->call(step.calls[k].function, step.calls[k].arguments).value != expected[k])
                            ++nbWrong;
                    }
            });
        }
        for (auto& worker : workers)
            worker.join();
        EXPECT_EQ(nbWrong.load(), 0) << context << ": answers of " << step.nbThreads * step.nbRounds *
                                                                        step.calls.size()
                                     << " concurrent calls that differ from the single-thread answer";
    }

    std::optional<xlhost::ExcelHost> excel;
    fuzz::Watchdog watchdog{fuzz::callLimit(15)};
};

TEST_P(Reproducer, AnswersAreDocumentedFiniteAndTimely)
{
    const std::filesystem::path path = std::filesystem::path(TAVLERA_REPRODUCERS) / GetParam();  // or absolute
    const auto steps = fuzz::parseScript(fuzz::readFile(path));
    for (const fuzz::ScriptStep& step : steps) {
        const std::string context = path.filename().string() + ":" + std::to_string(step.line);
        switch (step.kind) {
        case fuzz::ScriptStep::Kind::open:
            open(step.version);
            break;
        case fuzz::ScriptStep::Kind::call:
            ASSERT_TRUE(excel) << context << ": a call before open";
            call(step.calls.front(), context);
            break;
        case fuzz::ScriptStep::Kind::threads:
            ASSERT_TRUE(excel) << context << ": threads before open";
            threads(step, context);
            break;
        }
    }
}

std::string testName(const ::testing::TestParamInfo<std::string>& info)
{
    const std::string file = std::filesystem::path(info.param).filename().string();
    std::string name = file.substr(0, file.rfind('.'));
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); },
                    '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Scripts, Reproducer, ::testing::ValuesIn(scriptNames()), testName);

// The script text itself: what the reproducers and the fuzz test's replay
// lines rely on.
TEST(ReproducerScript, TokensReadBackAsWritten)
{
    using fuzz::WorksheetValue;
    const WorksheetValue values[] = {
        WorksheetValue::number(-0.0),
        WorksheetValue::number(4.9406564584124654e-324),
        WorksheetValue::number(-1.7976931348623157e308),
        WorksheetValue::number(-std::numeric_limits<double>::infinity()),
        WorksheetValue::text("a b|c:%d\xc3\xa9"),
        WorksheetValue::text(""),
        WorksheetValue::logical(true),
        WorksheetValue::error(42),
        WorksheetValue::empty(),
        WorksheetValue::missing(),
        WorksheetValue::array(2, 2, {WorksheetValue::number(1), WorksheetValue::text("x|y"), WorksheetValue::empty(),
                                     WorksheetValue::error(0)}),
    };
    for (const WorksheetValue& value : values)
        EXPECT_EQ(fuzz::parseToken(fuzz::token(value)), value) << fuzz::token(value);

    const auto steps = fuzz::parseScript("# comment\nopen 11.0\ncall GpVariogram n:5 n:1 n:2 n:3 miss\n"
                                         "threads 4 2\ncall Interp1d n:0 m:2:1:n:1|n:2 m:2:1:n:3|n:4 n:1.5\nend\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0].version, "11.0");
    EXPECT_EQ(steps[1].calls.front().arguments.size(), 5u);
    EXPECT_EQ(steps[2].nbThreads, 4);
    EXPECT_EQ(steps[2].calls.front().arguments[1], WorksheetValue::column({1, 2}));
    EXPECT_THROW(fuzz::parseScript("call Interp1d m:2:2:n:1|n:2\n"), std::invalid_argument);
    EXPECT_THROW(fuzz::parseScript("threads 2 1\ncall GpVariogram n:5\n"), std::invalid_argument);
}

} // namespace
