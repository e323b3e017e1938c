// The host's worksheet model: WorksheetValue, the values and formulas as
// typed (format, parseValue, parseFormula) and the small sheet the demo
// calculates over.
#include "host/excel_host.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/excel_values.h"
#include "host/texts.h"

namespace xlhost {

// ---------------------------------------------------------------- WorksheetValue

WorksheetValue WorksheetValue::number(double value)
{
    WorksheetValue v;
    v.kind_ = Kind::number;
    v.number_ = value;
    return v;
}

WorksheetValue WorksheetValue::text(std::string utf8)
{
    WorksheetValue v;
    v.kind_ = Kind::text;
    v.text_ = std::move(utf8);
    return v;
}

WorksheetValue WorksheetValue::logical(bool value)
{
    WorksheetValue v;
    v.kind_ = Kind::logical;
    // A logical keeps 1 or 0, and an error keeps its code, in number_, which operator== compares
    // for both kinds.
    v.number_ = value ? 1 : 0;
    return v;
}

WorksheetValue WorksheetValue::error(int code)
{
    WorksheetValue v;
    v.kind_ = Kind::error;
    v.number_ = code;
    return v;
}

WorksheetValue WorksheetValue::empty()
{
    return {};
}

WorksheetValue WorksheetValue::missing()
{
    WorksheetValue v;
    v.kind_ = Kind::missing;
    return v;
}

WorksheetValue WorksheetValue::array(std::size_t nbRows, std::size_t nbColumns, std::vector<WorksheetValue> elements)
{
    // The elements are row-major and their count must be rows times columns: a 2 by 3 array takes
    // 6.
    if (elements.size() != nbRows * nbColumns)
        throw std::invalid_argument("an array needs rows times columns elements");
    WorksheetValue v;
    v.kind_ = Kind::array;
    v.nbRows_ = nbRows;
    v.nbColumns_ = nbColumns;
    v.elements_ = std::move(elements);
    return v;
}

WorksheetValue WorksheetValue::row(const std::vector<double>& numbers)
{
    std::vector<WorksheetValue> elements;
    for (const double number : numbers)
        elements.push_back(WorksheetValue::number(number));
    // An empty list gives a 1 by 0 array here and a 0 by 1 array from column.
    return array(1, numbers.size(), std::move(elements));
}

WorksheetValue WorksheetValue::column(const std::vector<double>& numbers)
{
    std::vector<WorksheetValue> elements;
    for (const double number : numbers)
        elements.push_back(WorksheetValue::number(number));
    return array(numbers.size(), 1, std::move(elements));
}

bool operator==(const WorksheetValue& a, const WorksheetValue& b)
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case WorksheetValue::Kind::number:
        // Numbers compare bit by bit, so a NaN equals a NaN of the same bits while 0 and -0
        // differ.
        return std::memcmp(&a.number_, &b.number_, sizeof(double)) == 0;
    case WorksheetValue::Kind::text:
        return a.text_ == b.text_;
    case WorksheetValue::Kind::logical:
    case WorksheetValue::Kind::error:
        return a.number_ == b.number_;
    case WorksheetValue::Kind::empty:
    case WorksheetValue::Kind::missing:
        return true;
    case WorksheetValue::Kind::array:
        // Arrays compare their shape and then each element, through this operator recursively.
        return a.nbRows_ == b.nbRows_ && a.nbColumns_ == b.nbColumns_ && a.elements_ == b.elements_;
    }
    return false;
}

std::string errorName(int code)
{
    for (const auto& [errorCode, name] : errorNames)
        if (errorCode == code)
            return name;
    // A code not found in errorNames still shows, as #ERR followed by the code.
    return "#ERR" + std::to_string(code);
}

std::string format(const WorksheetValue& value)
{
    switch (value.kind()) {
    case WorksheetValue::Kind::number: {
        char digits[64];
        // std::to_chars without a format writes the shortest text that reads back as the same
        // double, as 2.2 for 2.2 or 1e+21 for 1e21.
        const auto end = std::to_chars(digits, digits + sizeof digits, value.asNumber()).ptr;
        return std::string(digits, end);
    }
    case WorksheetValue::Kind::text: {
        std::string text = "\"";
        for (const char c : value.asText()) {
            text += c;
            // Each quote inside is doubled, the form parseValue reads back: a"b shows as "a""b".
            if (c == '"')
                text += '"';
        }
        return text + "\"";
    }
    case WorksheetValue::Kind::logical:
        return value.asLogical() ? "TRUE" : "FALSE";
    case WorksheetValue::Kind::error:
        return errorName(value.errorCode());
    case WorksheetValue::Kind::empty:
        // Empty shows as nothing, so an array with an empty element appears as {1,,3}, which
        // parseValue reads back as empty.
        return "";
    case WorksheetValue::Kind::missing:
        return "<missing>";
    case WorksheetValue::Kind::array: {
        std::string text = "{";
        for (std::size_t i = 0; i < value.nbRows(); ++i)
            for (std::size_t j = 0; j < value.nbColumns(); ++j) {
                // Rows are joined by ';' and columns by ',': a 2 by 2 array shows as {1,2;3,4}.
                if (i > 0 && j == 0)
                    text += ';';
                else if (j > 0)
                    text += ',';
                text += format(value(i, j));
            }
        return text + "}";
    }
    }
    return {};
}

namespace {

// Splits at separators that stand outside quotes and braces.
std::vector<std::string_view> splitTopLevel(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    bool quoted = false;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Quotes toggle, so a doubled quote inside text toggles twice and leaves the state
        // unchanged; braces and parentheses share one depth, so a separator inside either is kept.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '{' || c == '('))
            ++depth;
        else if (!quoted && (c == '}' || c == ')'))
            --depth;
        else if (!quoted && depth == 0 && c == separator) {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    // The text after the last separator always closes the list, so an empty text gives one empty
    // part and a trailing separator an empty last part.
    parts.push_back(text.substr(start));
    return parts;
}

// "B7" as (row 6, column 1); nothing when the text is no cell address.
std::optional<std::pair<std::size_t, std::size_t>> cellAddress(std::string_view text)
{
    // Letters count in base 26 with A as 1: AB gives 1 * 26 + 2 = 28, column index 27.
    std::size_t i = 0;
    std::size_t column = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
        column = column * 26 + static_cast<std::size_t>(std::toupper(static_cast<unsigned char>(text[i++])) - 'A' + 1);
    // Refuses no letters, more than three letters, or no digits after them; a letter after the
    // digits fails the digit loop, as in B7C.
    if (i == 0 || i > 3 || i == text.size())
        return std::nullopt;
    std::size_t row = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        row = row * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    // Row numbers start at 1, so row 0 is no address.
    if (row == 0)
        return std::nullopt;
    return std::pair{row - 1, column - 1};
}

} // namespace

WorksheetValue parseValue(std::string_view text)
{
    text = trimmed(text);
    // A blank text, as between the commas of f(1,,2), is a missing argument.
    if (text.empty())
        return WorksheetValue::missing();
    if (text.front() == '"') {
        std::string content;
        std::size_t i = 1;
        for (; i < text.size(); ++i) {
            if (text[i] == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"')
                    ++i;
                else
                    break;
            }
            content += text[i];
        }
        // The closing quote must end the text: both "a"b and an unclosed "ab throw.
        if (i + 1 != text.size())
            throw std::invalid_argument("malformed text: " + std::string(text));
        return WorksheetValue::text(content);
    }
    if (equalIgnoringCase(text, "TRUE") || equalIgnoringCase(text, "FALSE"))
        return WorksheetValue::logical(equalIgnoringCase(text, "TRUE"));
    if (text.front() == '#') {
        for (const auto& [code, name] : errorNames)
            if (equalIgnoringCase(text, name))
                return WorksheetValue::error(code);
        throw std::invalid_argument("unknown error value: " + std::string(text));
    }
    if (text.front() == '{') {
        if (text.back() != '}')
            throw std::invalid_argument("malformed array: " + std::string(text));
        std::vector<WorksheetValue> elements;
        std::size_t nbColumns = 0;
        const auto rows = splitTopLevel(text.substr(1, text.size() - 2), ';');
        for (const std::string_view row : rows) {
            const auto cells = splitTopLevel(row, ',');
            // Every row must have as many cells as the first; splitTopLevel returns at least one
            // part, so from the second row on the check always applies.
            if (nbColumns != 0 && cells.size() != nbColumns)
                throw std::invalid_argument("rows of different lengths: " + std::string(text));
            nbColumns = cells.size();
            for (const std::string_view cell : cells) {
                WorksheetValue element = parseValue(cell);
                // A blank cell of an array, as in {1,,3}, holds an empty value, not a missing
                // argument.
                elements.push_back(element.kind() == WorksheetValue::Kind::missing ? WorksheetValue::empty()
                                                                                     : std::move(element));
            }
        }
        return WorksheetValue::array(rows.size(), nbColumns, std::move(elements));
    }
    if (const auto number = numberFrom(text))
        return WorksheetValue::number(*number);
    throw std::invalid_argument("not a value: " + std::string(text));
}

// ---------------------------------------------------------------- Sheet

void Sheet::set(std::string_view cell, WorksheetValue value)
{
    const auto address = cellAddress(trimmed(cell));
    if (!address)
        throw std::invalid_argument("not a cell: " + std::string(cell));
    // Setting the same cell twice keeps the last value.
    cells_[*address] = std::move(value);
}

WorksheetValue Sheet::range(std::string_view reference) const
{
    reference = trimmed(reference);
    const std::size_t colon = reference.find(':');
    const auto first = cellAddress(reference.substr(0, colon));
    // Without a colon both corners are the same cell.
    const auto last = colon == std::string_view::npos ? first : cellAddress(reference.substr(colon + 1));
    if (!first || !last)
        throw std::invalid_argument("not a range: " + std::string(reference));
    const auto cell = [&](std::size_t row, std::size_t column) {
        const auto found = cells_.find({row, column});
        return found == cells_.end() ? WorksheetValue::empty() : found->second;
    };
    // The corners are put in order, so B3:A1 reads the same block as A1:B3.
    const std::size_t top = std::min(first->first, last->first);
    const std::size_t bottom = std::max(first->first, last->first);
    const std::size_t left = std::min(first->second, last->second);
    const std::size_t right = std::max(first->second, last->second);
    // A single cell gives its own value, not a 1 by 1 array.
    if (top == bottom && left == right)
        return cell(top, left);
    std::vector<WorksheetValue> elements;
    // Row by row, with a cell never set reading as empty: A1:B2 gives a 2 by 2 array of A1, B1,
    // A2, B2.
    for (std::size_t i = top; i <= bottom; ++i)
        for (std::size_t j = left; j <= right; ++j)
            elements.push_back(cell(i, j));
    return WorksheetValue::array(bottom - top + 1, right - left + 1, std::move(elements));
}

Formula parseFormula(std::string_view text, const Sheet* sheet)
{
    text = trimmed(text);
    // =Sum(1) and Sum(1) give the same formula.
    if (!text.empty() && text.front() == '=')
        text.remove_prefix(1);
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos || text.back() != ')')
        throw std::invalid_argument("not a formula: " + std::string(text));
    Formula formula;
    formula.function = std::string(trimmed(text.substr(0, open)));
    // The arguments run from the first '(' to the final ')', so parentheses inside them stay
    // within one argument for splitTopLevel.
    const std::string_view inside = text.substr(open + 1, text.size() - open - 2);
    // f() has no arguments, while f( , ) has two missing ones.
    if (trimmed(inside).empty())
        return formula;
    for (const std::string_view argument : splitTopLevel(inside, ',')) {
        const std::string_view value = trimmed(argument);
        const std::size_t colon = value.find(':');
        // An argument reads from the sheet only when a sheet is given and each side of any colon
        // is a cell address, as A1:A3. Otherwise it is a value, so without a sheet A1 throws as no
        // value.
        const bool isReference = sheet != nullptr && !value.empty() &&
                                 cellAddress(value.substr(0, colon)).has_value() &&
                                 (colon == std::string_view::npos || cellAddress(value.substr(colon + 1)).has_value());
        formula.arguments.push_back(isReference ? sheet->range(value) : parseValue(value));
    }
    return formula;
}

} // namespace xlhost
