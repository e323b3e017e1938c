// Opening, registering, removing and closing the add-in, and the function
// wizard, through the stand-in Excel.
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>

#include "tests/host/host_fixture.h"

using namespace hosttest;

namespace {

std::string folderOf(const std::string& path)
{
    char* resolved = realpath(path.c_str(), nullptr);
    std::string file = resolved != nullptr ? resolved : path;
    std::free(resolved);
    return file.substr(0, file.rfind('/'));
}

int timesPathLists(const std::string& folder)
{
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    int times = 0;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(':', start), path.size());
        times += path.compare(start, end - start, folder) == 0 && folder.size() == end - start;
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
    EXPECT_EQ(names, (std::vector<std::string>{"TestDataRange", "TestCellKinds", "TestTargetFailure",
                                               "TestTargetRange", "TestOptionalNumber", "TestInterp1d", "TestThrow",
                                               "TestInteger", "TestDouble", "TestMatrix", "TestText",
                                               "TestLiveBlocks"}));

    const auto interp1d = excel->registration("TestInterp1d");
    ASSERT_TRUE(interp1d);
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

    for (const auto& registration : registrations)
        EXPECT_EQ(registration.throughNewCallback, isNew()) << registration.functionName();
    EXPECT_EQ(excel->registration("TestMatrix")->typeText(), isNew() ? "QBB$" : "PBB");
    EXPECT_EQ(excel->registration("TestLiveBlocks")->typeText(), isNew() ? "Q$" : "P");
    EXPECT_EQ(excel->registration("TestLiveBlocks")->argumentNames(), "");
    EXPECT_EQ(excel->nbWrongGenerationCalls(), 0);
}

TEST_P(Lifecycle, StatusBarShowsRegistrationThenClears)
{
    EXPECT_EQ(excel->statusBar(),
              (std::vector<std::optional<std::string>>{std::string("Registering library..."), std::nullopt}));
}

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

    EXPECT_EQ(excel->callAutoExport("xlAutoClose"), 1);
    EXPECT_TRUE(excel->unregisteredIds().empty());

    EXPECT_EQ(excel->callAutoExport("xlAutoOpen"), 1);
    std::vector<double> newIds;
    for (const auto& registration : excel->registrations())
        if (registration.id > ids.back())
            newIds.push_back(registration.id);
    ASSERT_EQ(newIds.size(), ids.size());

    EXPECT_EQ(excel->callAutoExport("xlAutoRemove"), 1);
    EXPECT_EQ(excel->callAutoExport("xlAutoClose"), 1);
    EXPECT_EQ(excel->unregisteredIds(), newIds);

    // Removal is forgotten once acted on.
    EXPECT_EQ(excel->callAutoExport("xlAutoOpen"), 1);
    EXPECT_EQ(excel->callAutoExport("xlAutoClose"), 1);
    EXPECT_EQ(excel->unregisteredIds(), newIds);
    excel->unloadAddIn();
}

TEST_P(Lifecycle, ClosedAddInAnswersNoValue)
{
    auto* function = reinterpret_cast<void* (*)(double)>(excel->symbol("xlTestDouble"));
    ASSERT_NE(function, nullptr);
    EXPECT_EQ(excel->callAutoExport("xlAutoClose"), 1);
    EXPECT_EQ(function(1), nullptr);
    EXPECT_EQ(excel->callAutoExport("xlAutoOpen"), 1);
    EXPECT_NE(function(1), nullptr);
}

TEST_P(Lifecycle, EveryValueExcelHandedOverIsFreed)
{
    call("TestTargetRange", {value("{\"1\",\"2\";\"x\",3}")});
    call("TestTargetRange", {text("4")});
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
    excel->removeAddIn();
    EXPECT_EQ(excel->nbUnfreedValues(), 0);
    EXPECT_EQ(excel->nbWrongGenerationCalls(), 0);
}

TEST_P(Lifecycle, WizardMakesEveryFunctionAnswerTrue)
{
    const std::vector<WorksheetValue> unusable = {number(0), array(1, 1, {missing()}), empty(), value("{1,}"),
                                                  value("{1,2}")};
    excel->openFunctionWizard();
    EXPECT_EQ(call("TestInterp1d", unusable), logical(true));
    EXPECT_EQ(call("TestThrow", {number(1)}), logical(true));
    EXPECT_EQ(call("TestMatrix", {number(2), number(2)}), logical(true));
    excel->closeFunctionWizard();
    EXPECT_EQ(call("TestThrow", {number(9)}), error(xlkit::errorValue));
}

TEST_P(Lifecycle, WizardIsAWindowOfItsClassBelowExcelsMainWindow)
{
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
        EXPECT_EQ(call("TestDouble", {number(2)}), c.open ? logical(true) : number(2));
    }
}

INSTANTIATE_FOR_BOTH_GENERATIONS(Lifecycle);

// The names in the dynamic symbol table that a shared library defines.
std::set<std::string> definedDynamicSymbols(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    if (image.size() < sizeof(Elf64_Ehdr) || header->e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    std::set<std::string> names;
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        for (std::size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
            const unsigned binding = ELF64_ST_BIND(symbols[k].st_info);
            if (symbols[k].st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK))
                names.insert(strings + symbols[k].st_name);
        }
    }
    return names;
}

TEST(AddIn, ExportsOnlyExcelsEntryPoints)
{
    const std::set<std::string> allowed = {
        "xlAutoOpen",  "xlAutoClose", "xlAutoRemove",  "xlwGenDoc",     "xlInterp1d",    "xlInterp2d",
        "xlInterp2dTab", "xlInterp3d", "xlInterp4d",   "xlInterpNd",    "xlGpRegressNd", "xlGpVariogram",
        "xlGpStatsNd", "xlCsApprox2d", "xlCsApprox2dTab",
    };
    const std::set<std::string> exported = definedDynamicSymbols(TAVLERA_ADDIN);
    for (const char* name : {"xlAutoOpen", "xlAutoClose", "xlAutoRemove", "xlwGenDoc"})
        EXPECT_TRUE(exported.contains(name)) << name;
    for (const std::string& name : exported)
        EXPECT_TRUE(allowed.contains(name)) << name;
}

TEST(AddIn, OpensAndClosesInTheHost)
{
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
