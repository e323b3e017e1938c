// tavlera_excel: plays Excel for an add-in from the command line.
//
//     tavlera_excel [--version 16.0] [--wizard] ADD-IN [FORMULA ...]
//
// Loads the add-in as Excel would (xlAutoOpen), lists the functions it
// registered by category, calculates each formula given, such as
// 'Interp1d(0, {1;2;3}, {10;20;30}, 2.2)', and removes the add-in again.
// --version sets the version Excel reports ("11.0" plays the old generation);
// --wizard calculates with the function wizard open.
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "host/excel_host.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: tavlera_excel [--version V] [--wizard] ADD-IN [FORMULA ...]\n");
    return 2;
}

void listFunctions(const xlhost::ExcelHost& excel)
{
    std::map<std::string, std::vector<xlhost::Registration>> byCategory;
    for (const auto& registration : excel.registrations())
        byCategory[registration.category()].push_back(registration);
    for (const auto& [category, functions] : byCategory) {
        std::printf("%s\n", category.c_str());
        for (const auto& function : functions)
            std::printf("  %s(%s)  %s [%s]\n", function.functionName().c_str(), function.argumentNames().c_str(),
                        function.description().c_str(), function.typeText().c_str());
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string version = "16.0";
    bool wizard = false;
    int i = 1;
    for (; i < argc && std::string(argv[i]).starts_with("--"); ++i) {
        const std::string option = argv[i];
        if (option == "--version" && i + 1 < argc)
            version = argv[++i];
        else if (option == "--wizard")
            wizard = true;
        else
            return usage();
    }
    if (i >= argc)
        return usage();

    try {
        xlhost::ExcelHost excel(version);
        excel.loadAddIn(argv[i++]);
        if (wizard)
            excel.openFunctionWizard();
        if (i == argc)
            listFunctions(excel);
        for (; i < argc; ++i) {
            const xlhost::Formula formula = xlhost::parseFormula(argv[i]);
            const xlhost::CallResult result = excel.call(formula.function, formula.arguments);
            std::printf("%s\n  = %s\n", argv[i], result.value ? xlhost::format(*result.value).c_str() : "(no value)");
        }
        excel.removeAddIn();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tavlera_excel: %s\n", failure.what());
        return 1;
    }
    return 0;
}
