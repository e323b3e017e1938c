// The add-in at work: the stand-in Excel loads Tavlera as Excel would, lists
// the worksheet functions it registered, and calculates one formula of each
// function over a small example sheet, printing the results as the cells
// would show them.
//
//     tavlera_demo [ADD-IN]      (default: the add-in built beside the demo)
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include "host/excel_host.h"

using xlhost::WorksheetValue;

namespace {

// ---------------------------------------------------------------- how cells look

// A number the way a cell of General format shows it: at most 10 significant
// digits, trailing zeros dropped.
std::string generalNumber(double x)
{
    if (std::isnan(x))
        return "#NUM!";
    char text[32];
    std::snprintf(text, sizeof text, "%.10g", x);
    std::string shown = text;
    if (shown.size() > 11) {
        std::snprintf(text, sizeof text, std::abs(x) >= 1e-4 && std::abs(x) < 1e10 ? "%.9g" : "%.5E", x);
        shown = text;
    }
    return shown;
}

std::string cellText(const WorksheetValue& cell)
{
    switch (cell.kind()) {
    case WorksheetValue::Kind::number:
        return generalNumber(cell.asNumber());
    case WorksheetValue::Kind::text:
        return cell.asText();
    case WorksheetValue::Kind::logical:
        return cell.asLogical() ? "TRUE" : "FALSE";
    case WorksheetValue::Kind::error:
        return xlhost::errorName(cell.errorCode());
    default:
        return "";
    }
}

std::string columnName(std::size_t column)
{
    std::string name;
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// Prints cells as a grid: texts to the left, everything else to the right,
// each column as wide as its widest cell. With headers, the column letters
// from firstColumn and the row numbers from firstRow stand around it.
void printGrid(const WorksheetValue& value, const char* indent, bool headers = false, std::size_t firstRow = 1,
               std::size_t firstColumn = 0)
{
    const WorksheetValue grid = value.isArray() ? value : WorksheetValue::array(1, 1, {value});
    std::vector<std::size_t> widths(grid.nbColumns(), 1);
    for (std::size_t i = 0; i < grid.nbRows(); ++i)
        for (std::size_t j = 0; j < grid.nbColumns(); ++j)
            widths[j] = std::max(widths[j], cellText(grid(i, j)).size());
    if (headers) {
        std::printf("%s    ", indent);
        for (std::size_t j = 0; j < grid.nbColumns(); ++j)
            std::printf(" %-*s", static_cast<int>(widths[j]), columnName(firstColumn + j).c_str());
        std::printf("\n");
    }
    for (std::size_t i = 0; i < grid.nbRows(); ++i) {
        std::string line = indent;
        if (headers) {
            char number[32];
            std::snprintf(number, sizeof number, "%3zu ", firstRow + i);
            line += number;
        }
        for (std::size_t j = 0; j < grid.nbColumns(); ++j) {
            const std::string text = cellText(grid(i, j));
            const std::string padding(widths[j] - text.size(), ' ');
            line += ' ';
            line += grid(i, j).isText() ? text + padding : padding + text;
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

// A registered text as one line: line feeds become blanks, the last blank goes.
std::string oneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\n', ' ');
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// ---------------------------------------------------------------- the example sheet

void setColumn(xlhost::Sheet& sheet, const std::string& column, const char* header, const std::vector<double>& values)
{
    sheet.set(column + "1", WorksheetValue::text(header));
    for (std::size_t i = 0; i < values.size(); ++i)
        sheet.set(column + std::to_string(i + 2), WorksheetValue::number(values[i]));
}

// A1:B7 a function of one parameter; D1:I13 twelve samples of four
// parameters, with a function of the first two and one of all four; K1:O4 a
// table of two parameters.
xlhost::Sheet exampleSheet()
{
    xlhost::Sheet sheet;
    setColumn(sheet, "A", "x", {0, 1, 2, 3, 4, 5});
    setColumn(sheet, "B", "f", {1, 2.5, 2, 4, 3.5, 5});

    const std::vector<double> x0 = {0, 4, 0, 4, 2, 1, 3, 1, 3, 2, 0.5, 3.5};
    const std::vector<double> x1 = {0, 0, 4, 4, 2, 1, 1, 3, 3, 0.5, 2.5, 2};
    const std::vector<double> x2 = {1, 0, 2, 1, 0, 2, 1, 0, 2, 1, 0, 2};
    const std::vector<double> x3 = {5, 6, 7, 8, 5, 6, 7, 8, 5, 6, 7, 8};
    std::vector<double> f2, f4;
    for (std::size_t i = 0; i < x0.size(); ++i) {
        f2.push_back(std::round(1e3 * (x0[i] + std::sin(x1[i]))) / 1e3);
        f4.push_back(x0[i] + 2 * x1[i] - x2[i] + 0.5 * x3[i]);
    }
    setColumn(sheet, "D", "x0", x0);
    setColumn(sheet, "E", "x1", x1);
    setColumn(sheet, "F", "x2", x2);
    setColumn(sheet, "G", "x3", x3);
    setColumn(sheet, "H", "f(x0,x1)", f2);
    setColumn(sheet, "I", "f(x0..x3)", f4);

    sheet.set("K1", WorksheetValue::text("x1\\x0"));
    const char* axis0[] = {"L1", "M1", "N1", "O1"};
    for (int j = 0; j < 4; ++j)
        sheet.set(axis0[j], WorksheetValue::number(10 * j));
    for (int i = 0; i < 3; ++i) {
        const std::string row = std::to_string(i + 2);
        sheet.set("K" + row, WorksheetValue::number(i));
        for (int j = 0; j < 4; ++j)
            sheet.set(std::string(1, static_cast<char>('L' + j)) + row, WorksheetValue::number(100 * i + j * j));
    }
    return sheet;
}

// One formula per worksheet function, in the order of the catalogue, and one
// that the add-in refuses.
const char* const exampleFormulas[] = {
    "=CsApprox2d(5, 140, 0, D2:D13, E2:E13, H2:H13, {1,2,3}, {1;2})",
    "=CsApprox2dTab(5, 140, 1, L1:O1, K2:K4, L2:O4, {5,15,25}, {0.5;1.5})",
    "=GpRegressNd(10, 1, D2:E13, H2:H13, 0.01, {1,1;2,2;3,3}, , , 0, 1)",
    "=GpStatsNd(3, 0, D2:E13, H2:H13)",
    "=GpVariogram(5, 1, 2, 3, 1)",
    "=Interp1d(-2, A2:A7, B2:B7, {0.5,1.5,2.5,3.5,4.5})",
    "=Interp2d(-3, 0, D2:D13, E2:E13, H2:H13, {1,2,3,5}, {1;2;3})",
    "=Interp2dTab(-1, 0, L1:O1, K2:K4, L2:O4, {5,15,25}, {0.5;1.5})",
    "=Interp3d(1.5, 1, D2:D13, E2:E13, F2:F13, I2:I13, {1,2}, 2, {0;1;2})",
    "=Interp4d(0, 0, D2:D13, E2:E13, F2:F13, G2:G13, I2:I13, {1,3}, 2, 1, {5;8})",
    "=InterpNd(1.5, 0, D2:G13, I2:I13, {1,1,1,6;2,2,0,7})",
    "=Interp2d(-1, 0, D2:D13, E2:E13, H2:H13, 1, 1)",
};

} // namespace

int main(int argc, char** argv)
{
    const std::string addIn = argc > 1 ? argv[1] : TAVLERA_DEMO_ADDIN;
    try {
        xlhost::ExcelHost excel("16.0");
        excel.loadAddIn(addIn);
        std::printf("Excel %s has loaded the add-in %s\n\n", excel.version().c_str(), addIn.c_str());

        std::map<std::string, std::vector<xlhost::Registration>> byCategory;
        for (const auto& registration : excel.registrations())
            byCategory[registration.category()].push_back(registration);
        for (const auto& [category, functions] : byCategory) {
            std::printf("Category \"%s\"\n", category.c_str());
            for (const auto& function : functions)
                std::printf("  %-14s %s\n  %-14s (%s)\n", function.functionName().c_str(),
                            oneLine(function.description()).c_str(), "", function.argumentNames().c_str());
        }

        const xlhost::Sheet sheet = exampleSheet();
        std::printf("\nThe example sheet\n");
        printGrid(sheet.range("A1:O13"), "  ", true);

        for (const char* text : exampleFormulas) {
            const xlhost::Formula formula = xlhost::parseFormula(text, &sheet);
            const xlhost::CallResult result = excel.call(formula.function, formula.arguments);
            std::printf("\n%s\n", text);
            if (result.value)
                printGrid(*result.value, "   ");
            else
                std::printf("   (no value)\n");
        }

        excel.removeAddIn();
    } catch (const std::exception& failure) {
        std::fprintf(stderr, "tavlera_demo: %s\n", failure.what());
        return 1;
    }
    return 0;
}
