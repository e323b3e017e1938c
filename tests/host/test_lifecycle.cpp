// Opening, registering, removing and closing the add-in, and the function
// wizard, through the stand-in Excel.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "tests/host/host_fixture.h"
#include "tests/host/library_tables.h"

using namespace hosttest;

namespace {

#if defined(_WIN32)
// Entries of PATH are separated by semicolons on Windows.
constexpr char pathSeparator = ';';

// Resolves the path with GetFullPathNameA and keeps what comes before the last backslash or slash.
// A length of 0 (failure) or of MAX_PATH or more (buffer too small) falls back to the path as
// given. Example: "C:\b\addin.xll" gives "C:\b"; a name with no separator comes back whole, since
// substr(0, npos) keeps everything.
std::string folderOf(const std::string& path)
{
    char full[MAX_PATH];
    const DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    const std::string file = length > 0 && length < MAX_PATH ? std::string(full, length) : path;
    return file.substr(0, file.find_last_of("\\/"));
}

// The process's PATH (the C runtime's copy, which getenv reads, does not see
// what the add-in sets).
std::string pathVariable()
{
    // Asked with no buffer, the call returns the size including the terminating null; filled, it
    // returns the length without it. So "a;b" gives 4, then 3, and the resize drops the null. An
    // unset PATH gives 0 and an empty string.
    const DWORD length = GetEnvironmentVariableA("PATH", nullptr, 0);
    std::string path(length, '\0');
    path.resize(length > 0 ? GetEnvironmentVariableA("PATH", path.data(), length) : 0);
    return path;
}

// Windows compares file names without their case.
bool sameFolder(std::string_view a, std::string_view b)
{
    // The sizes are compared first, so std::equal never reads past the end of b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
#else
constexpr char pathSeparator = ':';

std::string folderOf(const std::string& path)
{
    // realpath with a null buffer allocates its result, which std::free releases. On failure it
    // returns null and the given path is used instead.
    char* resolved = realpath(path.c_str(), nullptr);
    std::string file = resolved != nullptr ? resolved : path;
    std::free(resolved);
    return file.substr(0, file.rfind('/'));
}

std::string pathVariable()
{
    // An unset PATH counts as empty.
    return std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
}

bool sameFolder(std::string_view a, std::string_view b)
{
    // Exact byte comparison, since POSIX file names keep their case.
    return a == b;
}
#endif

// Counts the PATH entries naming the folder. The loop runs while start <= size, so the entry after
// the last separator is visited even when it is empty. Example: "a:b:" visits "a", "b" and "" at
// starts 0, 2 and 4, then stops at 5.
int timesPathLists(const std::string& folder)
{
    const std::string path = pathVariable();
    int times = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(pathSeparator, start), path.size());
        times += sameFolder(std::string_view(path).substr(start, end - start), folder);
        start = end + 1;
    }
    return times;
}

using Lifecycle = HostTest;

TEST_P(Lifecycle, RegistersEveryFunctionWithItsTexts)
{
    const auto registrations = excel->registrations();
    std::vector<std::string> names;
    for (const auto& registration : registrations)
        names.push_back(registration.functionName());
    // Compared as vectors, so the order of registration matters as well as the names.
    EXPECT_EQ(names, (std::vector<std::string>{"TestDataRange", "TestCellKinds", "TestTargetFailure",
                                               "TestTargetRange", "TestOptionalNumber", "TestInterp1d", "TestThrow",
                                               "TestInteger", "TestDouble", "TestMatrix", "TestText",
                                               "TestLiveBlocks"}));

    const auto interp1d = excel->registration("TestInterp1d");
    ASSERT_TRUE(interp1d);
    // The arguments follow the xlfRegister layout: module, procedure, type text, function name,
    // argument names, macro type, category, shortcut, help topic, function help, then one help
    // text per argument. The new generation's type text uses Q and the thread-safe $, the old one
    // P.
    const std::vector<WorksheetValue> expected = {
        text(TAVLERA_TEST_ADDIN),
        text("xlTestInterp1d"),
        text(isNew() ? "QBQQQQ$" : "PBPPPP"),
        text("TestInterp1d"),
        text("Method,x0Values,fValues,x0Star,SubKriging"),
        number(1),
        text("Tavlera kit tests"),
        text(""),
        text(""),
        text("Arguments shaped like Interp1d "),
        text("Interpolation method:\n0 = Nearest-neighbor\n1 to 1.99 = Kriging (1.5 is a good choice) "),
        text("Function parameter values "),
        text("Function values "),
        text("Parameter value(s) to interpolate "),
        text("[Optional for Kriging]\nIf positive = Number of nearest points to select\nIf negative = -Distance "
             "for selection of nearest points "),
    };
    EXPECT_EQ(interp1d->arguments, expected);

    // Each function must come through the registration callback of the generation under test.
    for (const auto& registration : registrations)
        EXPECT_EQ(registration.throughNewCallback, isNew()) << registration.functionName();
    EXPECT_EQ(excel->registration("TestMatrix")->typeText(), isNew() ? "QBB$" : "PBB");
    EXPECT_EQ(excel->registration("TestLiveBlocks")->typeText(), isNew() ? "Q$" : "P");
    EXPECT_EQ(excel->registration("TestLiveBlocks")->argumentNames(), "");
    EXPECT_EQ(excel->nbWrongGenerationCalls(), 0);
}

TEST_P(Lifecycle, StatusBarShowsRegistrationThenClears)
{
    // The status bar shows the message while registering, then is reset (nullopt).
    EXPECT_EQ(excel->statusBar(),
              (std::vector<std::optional<std::string>>{std::string("Registering library..."), std::nullopt}));
}

// Loading again and calling xlAutoOpen once more must still leave the folder listed exactly once
// in PATH.
TEST_P(Lifecycle, FolderJoinsPathOncePerProcess)
{
    const std::string folder = folderOf(TAVLERA_TEST_ADDIN);
    EXPECT_EQ(timesPathLists(folder), 1);
    excel->removeAddIn();
    excel->loadAddIn(TAVLERA_TEST_ADDIN);
    EXPECT_EQ(excel->callAutoExport("xlAutoOpen"), 1);
    EXPECT_EQ(timesPathLists(folder), 1);
}

TEST_P(Lifecycle, RemovingUnregistersAndClosingAloneDoesNot)
{
    std::vector<double> ids;
    for (const auto& registration : excel->registrations())
        ids.push_back(registration.id);

    // xlAutoClose without a preceding xlAutoRemove must not unregister anything.
    EXPECT_EQ(excel->callAutoExport("xlAutoClose"), 1);
    EXPECT_TRUE(excel->unregisteredIds().empty());

    EXPECT_EQ(excel->callAutoExport("xlAutoOpen"), 1);
    std::vector<double> newIds;
    // Ids above the last old id are taken as the fresh registrations; there must be as many as
    // before.
    for (const auto& registration : excel->registrations())
        if (registration.id > ids.back())
            newIds.push_back(registration.id);
    ASSERT_EQ(newIds.size(), ids.size());

    // After xlAutoRemove, the next xlAutoClose unregisters exactly the ids of the latest
    // registration.
    EXPECT_EQ(excel->callAutoExport("xlAutoRemove"), 1);
    EXPECT_EQ(excel->callAutoExport("xlAutoClose"), 1);
    EXPECT_EQ(excel->unregisteredIds(), newIds);

    // Removal is forgotten once acted on.
    EXPECT_EQ(excel->callAutoExport("xlAutoOpen"), 1);
    // A second open and close without removal unregisters nothing more, so the list is unchanged.
    EXPECT_EQ(excel->callAutoExport("xlAutoClose"), 1);
    EXPECT_EQ(excel->unregisteredIds(), newIds);
    excel->unloadAddIn();
}

TEST_P(Lifecycle, ClosedAddInAnswersNoValue)
{
    // The exported function is called directly, outside the host. While the add-in is closed it
    // answers null; after reopening it answers a value.
    auto* function = reinterpret_cast<void*(XLKIT_CC*)(double)>(excel->symbol("xlTestDouble"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(excel->callAutoExport("xlAutoClose"), 1);
    EXPECT_EQ(function(1), nullptr);
    EXPECT_EQ(excel->callAutoExport("xlAutoOpen"), 1);
    EXPECT_NE(function(1), nullptr);
}

TEST_P(Lifecycle, EveryValueExcelHandedOverIsFreed)
{
    // One argument is an array mixing texts and a number, the other a single text. Nothing Excel
    // handed over may stay unfreed, before or after removal.
    call("TestTargetRange", {value("{\"1\",\"2\";\"x\",3}")});
    call("TestTargetRange", {text("4")});
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
    excel->removeAddIn();
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
    EXPECT_EQ(excel->nbWrongGenerationCalls(), 0);
}

TEST_P(Lifecycle, WizardMakesEveryFunctionAnswerTrue)
{
    // Arguments the function could not use. With the wizard open they must still be answered with
    // TRUE, and TestThrow must answer TRUE instead of failing.
    const std::vector<WorksheetValue> unusable = {number(0), array(1, 1, {missing()}), empty(), value("{1,}"),
                                                  value("{1,2}")};
    excel->openFunctionWizard();
    EXPECT_EQ(call("TestInterp1d", unusable), logical(true));
    EXPECT_EQ(call("TestThrow", {number(1)}), logical(true));
    EXPECT_EQ(call("TestMatrix", {number(2), number(2)}), logical(true));
    excel->closeFunctionWizard();
    // Once the wizard is closed, TestThrow answers the error value again.
    EXPECT_EQ(call("TestThrow", {number(9)}), error(xlkit::errorValue));
}

TEST_P(Lifecycle, WizardIsAWindowOfItsClassBelowExcelsMainWindow)
{
    // A window counts as the wizard only when its class name begins with bosa_sdm_XL in any case
    // and Excel's main window owns it. A second XLMAIN window serves as the other owner.
    enum class Owner { main, other, none };
    const struct {
        const char* className;
        Owner owner;
        bool open;
    } cases[] = {
        {"bosa_sdm_XL9", Owner::main, true},       {"BOSA_SDM_XL", Owner::main, true},
        {"Bosa_Sdm_xl12", Owner::main, true},      {"bosa_sdm_Mso96", Owner::main, false},
        {"bosa_sdm_X", Owner::main, false},        {"xbosa_sdm_XL9", Owner::main, false},
        {"bosa_sdm_XL9", Owner::other, false},     {"bosa_sdm_XL9", Owner::none, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.className);
        excel->clearTopWindows();
        void* other = excel->addTopWindow("XLMAIN", nullptr);
        excel->addTopWindow(c.className, c.owner == Owner::main    ? excel->mainWindow()
                                         : c.owner == Owner::other ? other
                                                                   : nullptr);
        // With the wizard detected TestDouble answers TRUE; otherwise it returns its argument, 2.
        EXPECT_EQ(call("TestDouble", {number(2)}), c.open ? logical(true) : number(2));
    }
}

// Every Lifecycle test runs once for each generation.
INSTANTIATE_FOR_BOTH_GENERATIONS(Lifecycle);

TEST(AddIn, ExportsOnlyExcelsEntryPoints)
{
    const std::set<std::string> allowed = {
        "xlAutoOpen",  "xlAutoClose", "xlAutoRemove",  "xlwGenDoc",     "xlInterp1d",    "xlInterp2d",
        "xlInterp2dTab", "xlInterp3d", "xlInterp4d",   "xlInterpNd",    "xlGpRegressNd", "xlGpVariogram",
        "xlGpStatsNd", "xlCsApprox2d", "xlCsApprox2dTab",
    };
    // The four entry points must be exported, and no export may fall outside the allowed set. On
    // Windows the sets must be equal.
    const std::set<std::string> exported = readLibraryTables(TAVLERA_ADDIN).exports;
    for (const char* name : {"xlAutoOpen", "xlAutoClose", "xlAutoRemove", "xlwGenDoc"})
        EXPECT_TRUE(exported.contains(name)) << name;
    for (const std::string& name : exported)
        EXPECT_TRUE(allowed.contains(name)) << name;
#if defined(_WIN32)
    // Excel finds every entry point by its plain name.
    EXPECT_EQ(exported, allowed);
#endif
}

#if defined(_WIN32)
TEST(AddIn, ImportsOnlyWindowsOwnLibraries)
{
    // Linked statically: the C++ runtime, threads and Fortran are inside.
    const std::set<std::string> system = {"KERNEL32.dll", "msvcrt.dll", "USER32.dll", "ADVAPI32.dll"};
    // KERNEL32.dll is required, and any other import must be one of the listed system libraries.
    const std::set<std::string> imported = readLibraryTables(TAVLERA_ADDIN).imports;
    EXPECT_TRUE(imported.contains("KERNEL32.dll"));
    for (const std::string& name : imported)
        EXPECT_TRUE(system.contains(name)) << name;
}
#endif

#if defined(_WIN32)
// The add-in is what a user installs: no debug information and no folder of
// the machine that built it. Its debug information stays beside it in the
// build, in the file its debug link names. The debug file, and this program
// (whose defines name the folders), show that the checks find what they look for.
TEST(AddIn, IsAReleaseFileWhoseDebugInformationStaysInTheBuild)
{
    // Collects the section names that begin with .debug.
    const auto debugSections = [](const std::string& path) {
        std::vector<std::string> found;
        for (const std::string& name : readPeTables(path).sections)
            if (name.starts_with(".debug"))
                found.push_back(name);
        return found;
    };
    // Searches the file's raw bytes for the source and build folder strings.
    const auto foldersNamed = [](const std::string& path) {
        const std::string contents = detail::fileContents(path);
        std::vector<std::string> found;
        for (const char* folder : {TAVLERA_SOURCE_DIR, TAVLERA_BUILD_DIR})
            if (contents.find(folder) != std::string::npos)
                found.push_back(folder);
        return found;
    };
    const std::string addIn = TAVLERA_ADDIN;
    EXPECT_TRUE(readPeTables(addIn).sections.contains(".text"));
    EXPECT_EQ(debugSections(addIn), std::vector<std::string>{});
    EXPECT_EQ(foldersNamed(addIn), std::vector<std::string>{});
    // The debug link must name the file's own base name plus ".debug", e.g. ".../build/addin.xll"
    // gives "addin.xll.debug". With no '/', npos + 1 is 0 and the whole path is kept.
    EXPECT_EQ(readPeTables(addIn).debugLink, addIn.substr(addIn.find_last_of('/') + 1) + ".debug");
    EXPECT_TRUE(readPeTables(addIn + ".debug").sections.contains(".debug_info"));

    char program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameA(nullptr, program, MAX_PATH), 0u);
    // This program must contain the folder strings, which shows that foldersNamed finds them when
    // they are present.
    EXPECT_FALSE(foldersNamed(program).empty());
}
#endif

TEST(AddIn, OpensAndClosesInTheHost)
{
    // For each generation: load, check the status bar, remove, then every registration must be
    // unregistered and no value left unfreed.
    for (const char* version : {newGeneration, oldGeneration}) {
        SCOPED_TRACE(version);
        xlhost::ExcelHost excel(version);
        excel.loadAddIn(TAVLERA_ADDIN);
        EXPECT_EQ(excel.statusBar(),
                  (std::vector<std::optional<std::string>>{std::string("Registering library..."), std::nullopt}));
        excel.removeAddIn();
        EXPECT_EQ(excel.unregisteredIds().size(), excel.registrations().size());
        EXPECT_EQ(excel.nbUnfreedValues(), 0);
    }
}

} // namespace
