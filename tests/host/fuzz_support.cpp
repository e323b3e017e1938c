/*
 * Turns worksheet values and function calls into one-line script text and back, parses whole
 * scripts into steps, and judges whether an add-in's answer to a call fits what its arguments
 * promise. parseScript reads lines through parseCallLine and parseToken; the resulting calls are
 * checked by judge, which looks each function up in the signatures table to map argument positions
 * to names and kinds. judge derives the expected result shape from those arguments and accepts
 * texts only when they match errorMessageFormats or conversionMessages. Watchdog runs a monitor
 * thread that ends the whole process when any watched call outlives the limit from callLimit.
 */
#include "tests/host/fuzz_support.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace fuzz {

using Kind = WorksheetValue::Kind;

// ---------------------------------------------------------------- script text

namespace {

// Bytes kept as they are by percentEncoded; every other byte, including space, ':', '|' and '%',
// becomes an escape, so an encoded text never holds the separators that words() and the range list
// in parseToken split on.
bool isPlain(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.' || c == '~';
}

// Each non-plain byte becomes '%' followed by two uppercase hex digits of its unsigned value, high
// nibble first; a space (byte 32) becomes "%20".
std::string percentEncoded(const std::string& text)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (isPlain(c)) {
            out += c;
        } else {
            // Going through unsigned char keeps bytes above 127 in 0..255, so the shift and mask
            // each pick a valid index into hex.
            const auto byte = static_cast<unsigned char>(c);
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// Either case is accepted, so decoding also reads lowercase escapes even though percentEncoded
// only writes uppercase; any other character throws.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    throw std::invalid_argument("bad percent escape");
}

// Reverses percentEncoded: each '%' plus two hex digits becomes one byte, and every other
// character is copied unchanged, so "a%20b" decodes to "a b".
std::string percentDecoded(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A '%' needs two more characters after it: for "ab%4" the check at i = 2 is 4 >= 4, so it
        // throws instead of reading past the end.
        if (i + 2 >= text.size())
            throw std::invalid_argument("bad percent escape");
        out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
        i += 2;
    }
    return out;
}

// strtod has to consume the whole copy; an empty text or trailing characters such as "3x" throw.
// The copy supplies the terminating null that strtod needs and a string_view does not guarantee.
double parseNumber(std::string_view text)
{
    const std::string copy(text);
    char* end = nullptr;
    const double number = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end != copy.c_str() + copy.size())
        throw std::invalid_argument("bad number " + copy);
    return number;
}

// Accepts only whole numbers from 1 to 1e7, so "3e2" gives 300 while "0", "2.5" and "nan" throw;
// the negated range test also rejects NaN, because every comparison with NaN is false.
std::size_t parseCount(std::string_view text)
{
    const double number = parseNumber(text);
    if (!(number >= 1 && number <= 1e7) || number != std::floor(number))
        throw std::invalid_argument("bad count " + std::string(text));
    return static_cast<std::size_t>(number);
}

// Seventeen significant digits are enough for strtod in parseNumber to read back the identical
// double, so number tokens survive a round trip.
std::string numberText(double number)
{
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", number);
    return buffer;
}

// Splits on spaces, tabs and carriage returns and never yields an empty word, so runs of blanks
// and CRLF line endings both parse.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        std::size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r')
            ++j;
        if (j > i)
            out.push_back(line.substr(i, j - i));
        i = j;
    }
    return out;
}

} // namespace

// Writes each value as one whitespace-free token: a kind letter and ':' followed by the payload. A
// range becomes "m:rows:columns:" and then its element tokens joined by '|', so a 2 x 1 range
// holding 1 and "a b" becomes "m:2:1:n:1|s:a%20b".
std::string token(const WorksheetValue& value)
{
    switch (value.kind()) {
    case Kind::number:
        return "n:" + numberText(value.asNumber());
    case Kind::text:
        return "s:" + percentEncoded(value.asText());
    case Kind::logical:
        return value.asLogical() ? "b:1" : "b:0";
    case Kind::error:
        return "e:" + std::to_string(value.errorCode());
    case Kind::empty:
        return "nil";
    case Kind::missing:
        return "miss";
    case Kind::array: {
        std::string out = "m:" + std::to_string(value.nbRows()) + ":" + std::to_string(value.nbColumns()) + ":";
        for (std::size_t k = 0; k < value.elements().size(); ++k)
            out += (k > 0 ? "|" : "") + token(value.elements()[k]);
        return out;
    }
    }
    return "miss";
}

// Reverses token: "nil" and "miss" stand alone, and every other token has to start with a kind
// letter and ':'. Malformed input throws invalid_argument, which parseScript prefixes with the
// line number.
WorksheetValue parseToken(std::string_view text)
{
    if (text == "nil")
        return WorksheetValue::empty();
    if (text == "miss")
        return WorksheetValue::missing();
    if (text.size() < 2 || text[1] != ':')
        throw std::invalid_argument("bad argument " + std::string(text));
    const std::string_view rest = text.substr(2);
    switch (text[0]) {
    case 'n':
        return WorksheetValue::number(parseNumber(rest));
    case 's':
        return WorksheetValue::text(percentDecoded(rest));
    case 'b':
        if (rest != "0" && rest != "1")
            throw std::invalid_argument("bad logical " + std::string(text));
        return WorksheetValue::logical(rest == "1");
    case 'e':
        // The code is read as a double and then cast to int, so "e:7" gives 7.
        return WorksheetValue::error(static_cast<int>(parseNumber(rest)));
    case 'm': {
        // The row and column counts sit between the first two colons of the rest; the second colon
        // is only searched for when the first exists, so a missing colon of either kind throws.
        const std::size_t colon1 = rest.find(':');
        const std::size_t colon2 = colon1 == std::string_view::npos ? colon1 : rest.find(':', colon1 + 1);
        if (colon2 == std::string_view::npos)
            throw std::invalid_argument("bad range " + std::string(text));
        const std::size_t nbRows = parseCount(rest.substr(0, colon1));
        const std::size_t nbColumns = parseCount(rest.substr(colon1 + 1, colon2 - colon1 - 1));
        std::vector<WorksheetValue> cells;
        std::string_view list = rest.substr(colon2 + 1);
        // Every '|' ends a cell. Texts escape '|' and nested ranges are refused, so each piece is
        // a single scalar token. An empty list such as "m:1:1:" still parses one piece, "", which
        // throws as a bad argument.
        while (true) {
            const std::size_t bar = list.find('|');
            cells.push_back(parseToken(list.substr(0, bar)));
            if (cells.back().isArray())
                throw std::invalid_argument("a range inside a range");
            if (bar == std::string_view::npos)
                break;
            list.remove_prefix(bar + 1);
        }
        // The cell count has to equal rows times columns; "m:2:2:n:1|n:2|n:3" yields 3 cells
        // instead of 4 and throws.
        if (cells.size() != nbRows * nbColumns)
            throw std::invalid_argument("range of " + std::to_string(cells.size()) + " cells, not " +
                                        std::to_string(nbRows) + " x " + std::to_string(nbColumns));
        return WorksheetValue::array(nbRows, nbColumns, std::move(cells));
    }
    default:
        throw std::invalid_argument("bad argument " + std::string(text));
    }
}

// Produces "call Name token token ..." in the form parseCallLine reads back; the Watchdog also
// prints it when a call hangs.
std::string callLine(const Call& call)
{
    std::string out = "call " + call.function;
    for (const WorksheetValue& argument : call.arguments)
        out += " " + token(argument);
    return out;
}

// The second word is the function name and every later word is one argument token; the error text
// shows at most the first 80 characters of the line.
Call parseCallLine(std::string_view line)
{
    const auto parts = words(line);
    if (parts.size() < 2 || parts[0] != "call")
        throw std::invalid_argument("not a call: " + std::string(line.substr(0, 80)));
    Call call{std::string(parts[1]), {}};
    for (std::size_t i = 2; i < parts.size(); ++i)
        call.arguments.push_back(parseToken(parts[i]));
    return call;
}

// Reads the script one '\n'-terminated line at a time and skips blank lines and lines whose first
// word starts with '#'. "open" takes an optional version and defaults to "16.0". "threads N R"
// opens a block that collects the following calls into that step until "end". A call outside a
// block becomes its own step, with the step kind left at its default.
std::vector<ScriptStep> parseScript(std::string_view text)
{
    std::vector<ScriptStep> steps;
    bool inBlock = false;
    int lineNumber = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // When no newline remains the whole rest is consumed, so a last line without a terminator
        // is still parsed and the loop ends.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNumber;
        const auto parts = words(line);
        if (parts.empty() || parts[0].front() == '#')
            continue;
        try {
            // "open" is only accepted outside a block and with at most one argument; anywhere else
            // it falls through to the unknown-command error.
            if (parts[0] == "open" && !inBlock && parts.size() <= 2) {
                ScriptStep step;
                step.kind = ScriptStep::Kind::open;
                step.version = parts.size() == 2 ? std::string(parts[1]) : "16.0";
                step.line = lineNumber;
                steps.push_back(step);
            } else if (parts[0] == "threads" && !inBlock && parts.size() == 3) {
                ScriptStep step;
                step.kind = ScriptStep::Kind::threads;
                step.nbThreads = static_cast<int>(parseCount(parts[1]));
                step.nbRounds = static_cast<int>(parseCount(parts[2]));
                step.line = lineNumber;
                steps.push_back(step);
                inBlock = true;
            } else if (parts[0] == "end" && inBlock && parts.size() == 1) {
                inBlock = false;
            } else if (parts[0] == "call") {
                if (inBlock) {
                    // steps.back() is the threads step, because inBlock only becomes true right
                    // after that step is pushed.
                    steps.back().calls.push_back(parseCallLine(line));
                } else {
                    ScriptStep step;
                    step.calls.push_back(parseCallLine(line));
                    step.line = lineNumber;
                    steps.push_back(step);
                }
            } else {
                throw std::invalid_argument("unknown command " + std::string(parts[0]));
            }
        } catch (const std::invalid_argument& failure) {
            throw std::invalid_argument("line " + std::to_string(lineNumber) + ": " + failure.what());
        }
    }
    // A script that ends while a threads block is still open is refused.
    if (inBlock)
        throw std::invalid_argument("a threads block without end");
    return steps;
}

// ---------------------------------------------------------------- signatures

const std::vector<Signature>& signatures()
{
    // Short names for the kinds used in the table below. Each entry lists a function's arguments
    // in call order, and argumentOf relies on this order to match call positions to names.
    constexpr ArgumentKind number = ArgumentKind::number, data = ArgumentKind::data, target = ArgumentKind::target,
                           optional = ArgumentKind::optional;
    static const std::vector<Signature> all = {
        {"Interp1d", {{"Method", number}, {"x0Values", data}, {"fValues", data}, {"x0Star", target},
                      {"SubKriging", optional}}},
        {"Interp2d", {{"Method", number}, {"Scaling", number}, {"x0Values", data}, {"x1Values", data},
                      {"fValues", data}, {"x0Star", target}, {"x1Star", target}, {"SubKriging", optional}}},
        {"Interp2dTab", {{"Method", number}, {"Scaling", number}, {"x0Values", data}, {"x1Values", data},
                         {"fValues", data}, {"x0Star", target}, {"x1Star", target}, {"SubKriging", optional}}},
        {"Interp3d", {{"Method", number}, {"Scaling", number}, {"x0Values", data}, {"x1Values", data},
                      {"x2Values", data}, {"fValues", data}, {"x0Star", target}, {"x1Star", target},
                      {"x2Star", target}, {"SubKriging", optional}}},
        {"Interp4d", {{"Method", number}, {"Scaling", number}, {"x0Values", data}, {"x1Values", data},
                      {"x2Values", data}, {"x3Values", data}, {"fValues", data}, {"x0Star", target},
                      {"x1Star", target}, {"x2Star", target}, {"x3Star", target}, {"SubKriging", optional}}},
        {"InterpNd", {{"Method", number}, {"Scaling", number}, {"xValues", data}, {"fValues", data},
                      {"xStar", target}, {"SubKriging", optional}}},
        {"GpRegressNd", {{"Variogram", number}, {"Scaling", number}, {"xValues", data}, {"fValues", data},
                         {"errValues", data}, {"xStar", target}, {"RangeOrBeta", optional},
                         {"SillOrAlpha", optional}, {"Nugget", optional}, {"CalcError", optional}}},
        {"GpVariogram", {{"Variogram", number}, {"h", number}, {"RangeOrBeta", number}, {"SillOrAlpha", number},
                         {"Nugget", optional}}},
        {"GpStatsNd", {{"NbClass", number}, {"Scaling", number}, {"xValues", data}, {"fValues", data}}},
        {"CsApprox2d", {{"NbPointsPerCell", number}, {"SplineSensitivity", number}, {"Scaling", number},
                        {"x0Values", data}, {"x1Values", data}, {"fValues", data}, {"x0Star", target},
                        {"x1Star", target}}},
        {"CsApprox2dTab", {{"NbPointsPerCell", number}, {"SplineSensitivity", number}, {"Scaling", number},
                           {"x0Values", data}, {"x1Values", data}, {"fValues", data}, {"x0Star", target},
                           {"x1Star", target}}},
    };
    return all;
}

// Linear search by name; an unknown name gives nullptr, which judge reports as an unknown
// function.
const Signature* signature(std::string_view function)
{
    for (const Signature& candidate : signatures())
        if (function == candidate.function)
            return &candidate;
    return nullptr;
}

// ---------------------------------------------------------------- judging answers

namespace {

// The result shape a call promises; when anyNbRows is set, judge checks only the column count.
struct Shape {
    std::size_t nbRows = 0;
    std::size_t nbColumns = 0;
    bool anyNbRows = false;  // the number of rows is not known here
};

// The shape of the number matrix a target argument converts to (an empty,
// missing or error value converts to no rows and no columns).
Shape targetShape(const WorksheetValue& value)
{
    switch (value.kind()) {
    case Kind::empty:
    case Kind::missing:
    case Kind::error:
        return {};
    case Kind::array:
        return {value.nbRows(), value.nbColumns()};
    default:
        return {1, 1};
    }
}

// Unlike targetShape, an empty, missing or error value counts here as a single 1 x 1 cell.
Shape dataShape(const WorksheetValue& value)
{
    return value.isArray() ? Shape{value.nbRows(), value.nbColumns()} : Shape{1, 1};
}

// The number of an optional-number argument, nothing when it holds none.
std::optional<double> optionalNumber(const WorksheetValue& value)
{
    // A 1 x 1 range is unwrapped to its only element, so "m:1:1:n:2" gives 2; a text, a larger
    // range or any other kind gives nothing.
    if (value.isArray() && value.elements().size() == 1)
        return optionalNumber(value.elements().front());
    if (value.isNumber())
        return value.asNumber();
    return std::nullopt;
}

// The grid of the per-parameter target form, nothing when the shapes form none.
std::optional<Shape> gridShape(const std::vector<Shape>& targets)
{
    // Single cells are ignored, every row vector has to share one length (the grid's columns) and
    // every column vector another (the grid's rows). Targets 3 x 1 and 1 x 4 give 3 x 4, targets 3
    // x 1 and 2 x 1 give nothing, and any 2-D or 0 x 0 target gives nothing.
    std::size_t columnLength = 0, rowLength = 0;
    for (const Shape& s : targets) {
        if (s.nbRows == 1 && s.nbColumns == 1)
            continue;
        if (s.nbRows == 1 && s.nbColumns > 1) {
            if (rowLength != 0 && rowLength != s.nbColumns)
                return std::nullopt;
            rowLength = s.nbColumns;
        } else if (s.nbRows > 1 && s.nbColumns == 1) {
            if (columnLength != 0 && columnLength != s.nbRows)
                return std::nullopt;
            columnLength = s.nbRows;
        } else {
            return std::nullopt;
        }
    }
    return Shape{columnLength == 0 ? 1 : columnLength, rowLength == 0 ? 1 : rowLength};
}

// The orientation of an N-dimensional target matrix: 0, 1 (rows are points),
// -1 (columns are points), nothing when refused.
std::optional<int> orientation(std::size_t nbDim, Shape star)
{
    // A single cell is only accepted in one dimension, and a square nbDim x nbDim matrix is
    // refused. With nbDim 2, a 5 x 2 target gives 1 (five points), 2 x 5 gives -1 and 2 x 2 gives
    // nothing; with nbDim 1, 1 x 1 returns 0 before the square test is reached.
    if (star.nbRows == 1 && star.nbColumns == 1)
        return nbDim == 1 ? std::optional<int>(0) : std::nullopt;
    if (star.nbRows == nbDim && star.nbColumns == nbDim)
        return std::nullopt;
    if (star.nbRows > 0 && star.nbColumns == nbDim)
        return 1;
    if (star.nbRows == nbDim && star.nbColumns > 0)
        return -1;
    return std::nullopt;
}

// The number of parameters of N-dimensional data, nothing for shapes refused.
std::optional<std::size_t> nbDimensions(const WorksheetValue& xValues, const WorksheetValue& fValues)
{
    // A column of fValues needs xValues to have as many rows, and the dimension count is then the
    // number of columns of xValues; a row of fValues works the other way round. A 1 x 1 fValues
    // takes the first branch, so xValues 10 x 3 with fValues 10 x 1 gives 3.
    const Shape x = dataShape(xValues), f = dataShape(fValues);
    if (f.nbColumns == 1)
        return x.nbRows == f.nbRows ? std::optional<std::size_t>(x.nbColumns) : std::nullopt;
    if (f.nbRows == 1)
        return x.nbColumns == f.nbColumns ? std::optional<std::size_t>(x.nbRows) : std::nullopt;
    return std::nullopt;
}

const WorksheetValue& argumentOf(const Call& call, const Signature& signature, std::string_view name)
{
    // A static value lets the function return a reference that outlives the call for trailing
    // arguments the call leaves out and for names the signature lacks.
    static const WorksheetValue missing = WorksheetValue::missing();
    for (std::size_t i = 0; i < signature.arguments.size(); ++i)
        if (name == signature.arguments[i].name)
            return i < call.arguments.size() ? call.arguments[i] : missing;
    return missing;
}

// The result shape the call promises, nothing when no result is possible.
std::optional<Shape> promisedShape(const Call& call, const Signature& signature, bool newGeneration)
{
    // Interp1d promises the shape of x0Star itself, so an empty x0Star promises 0 x 0. The
    // N-dimensional functions get one column of width per point, and the width is 2 when
    // GpRegressNd's CalcError is nonzero (magnitude above 1e-12). For example, xStar 4 x 3 with 3
    // dimensions and CalcError 1 gives 4 x 2.
    const auto arg = [&](std::string_view name) -> const WorksheetValue& {
        return argumentOf(call, signature, name);
    };
    const std::string& f = call.function;
    if (f == "Interp1d")
        return targetShape(arg("x0Star"));
    if (f == "InterpNd" || f == "GpRegressNd") {
        const auto nbDim = nbDimensions(arg("xValues"), arg("fValues"));
        if (!nbDim)
            return std::nullopt;
        const Shape star = targetShape(arg("xStar"));
        const auto way = orientation(*nbDim, star);
        if (!way)
            return std::nullopt;
        const auto calcError = f == "GpRegressNd" ? optionalNumber(arg("CalcError")) : std::nullopt;
        const std::size_t width = calcError && std::abs(*calcError) > 1e-12 ? 2 : 1;
        // A single target point gives a square width x width result: 1 x 1, or 2 x 2 with the
        // error column.
        if (*way == 0)
            return Shape{width, width};
        if (*way == 1)
            return Shape{star.nbRows, width};
        return Shape{width, star.nbColumns};
    }
    if (f == "GpStatsNd") {
        const WorksheetValue& nbClass = arg("NbClass");
        // Result rows are the classes plus one closing row, clamped to the worksheet's row limit
        // for the generation.
        const std::size_t maxRows = newGeneration ? 1048576 : 65535;  // the old count of rows has 16 bits
        if (!nbClass.isNumber())  // Excel's conversion decides; only the width is known
            return Shape{0, 6, true};
        // NbClass is truncated toward zero: 4.7 gives 4 classes and a 5 x 6 result, while 0.5
        // gives 0 and a refusal is expected.
        const double n = std::trunc(nbClass.asNumber());
        if (!(n >= -2147483648.0 && n <= 2147483647.0))  // the integer it becomes is the add-in's choice
            return Shape{0, 6, true};
        if (n < 1)
            return std::nullopt;
        return Shape{std::min(static_cast<std::size_t>(n) + 1, maxRows), 6};
    }
    // Every other function promises the grid formed by all of its target arguments, taken in
    // signature order.
    std::vector<Shape> targets;
    for (const Argument& a : signature.arguments)
        if (a.kind == ArgumentKind::target)
            targets.push_back(targetShape(arg(a.name)));
    return gridShape(targets);
}

// The fixed set of error codes that judge accepts as worksheet error values in a result.
bool isErrorCode(int code)
{
    for (const int known : {0, 7, 15, 23, 29, 36, 42, 43})
        if (code == known)
            return true;
    return false;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// True when name is an argument of the given kind in the signature.
bool isArgumentOf(std::string_view name, const Signature& signature, ArgumentKind kind)
{
    for (const Argument& a : signature.arguments)
        if (a.kind == kind && name == a.name)
            return true;
    return false;
}

// A message tied to a function only applies to that function. An unnamed message has to equal the
// text exactly. A named one has to be the failure prefix, then the name of an argument of the
// right kind, then the ending: "parameter is nil, x0Star Conversion to Double" matches for
// Interp1d because x0Star is one of its targets. The length test keeps the prefix and the ending
// from overlapping.
bool isConversionMessage(std::string_view text, const ConversionMessage& message, const Signature& signature)
{
    if (!message.function.empty() && message.function != signature.function)
        return false;
    if (!message.named)
        return text == message.failure;
    if (text.size() < message.failure.size() + message.ending.size() || !text.starts_with(message.failure) ||
        !text.ends_with(message.ending))
        return false;
    const std::string_view name =
        text.substr(message.failure.size(), text.size() - message.failure.size() - message.ending.size());
    return isArgumentOf(name, signature, *message.named);
}

// A text the add-in documents as the value of a formula.
bool isDocumentedMessage(std::string_view text, const Signature& signature)
{
    // An "#ERROR: " text counts as documented only when exactly one format matches it; a text
    // matching none, or more than one, is rejected.
    if (text.starts_with("#ERROR: ")) {
        int nbMatches = 0;
        for (const std::string_view format : errorMessageFormats())
            nbMatches += matchesFormat(text, format) ? 1 : 0;
        return nbMatches == 1;
    }
    for (const ConversionMessage& message : conversionMessages())
        if (isConversionMessage(text, message, signature))
            return true;
    return false;
}

} // namespace

// Reads the whole file as raw bytes; no error is raised here when the file cannot be opened.
std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// In these formats "%i" stands for one integer and "%%" for a literal '%', as matchesFormat reads
// them.
const std::vector<std::string_view>& errorMessageFormats()
{
    static const std::vector<std::string_view> all = {
        // reading the arguments and shaping the result
        "#ERROR: inconsistent data sizes",
        "#ERROR: inconsistent output sizes",
        "#ERROR: ambiguous output sizes",
        // choosing and running a method
        "#ERROR: invalid method value",
        "#ERROR: unknown interpolation method",
        "#ERROR: linear interpolation not available in %iD",
        "#ERROR: bilinear interpolation available only with Interp2dTab()",
        "#ERROR: Incomplete data for bilinear interpolation",
        "#ERROR: Akima interpolation not available in %iD",
        "#ERROR: too few data for Akima interpolation, 3 or more points are required",
        "#ERROR: natural neighbor interpolation not available in %iD",
        "#ERROR: natural neighbor interpolation initialisation failed",
        "#ERROR: data set is not 2D",
        // the samples
        "#ERROR: too few data, a minimum of %i points are required in %iD",
        "#ERROR: duplicates in the set of parameters",
        "#ERROR: non-finite value in the set of parameters",
        // kriging and regression
        "#ERROR: too much data for Kriging (Tip: use the SubKriging optional parameter)",
        "#ERROR: too much data for user defined",
        "#ERROR: betaBestFit has failed",
        "#ERROR: SubKriging out of range (%i <= SubKriging <= %i)",
        "#ERROR: too many parameters for SubKriging by distance (%iD, at most %iD)",
        "#ERROR: singular Kriging matrix (dsysvx INFO = %i)",
        "#ERROR: invalid variogram value",
        "#ERROR: Sill must be larger than Nugget (Sill > Nugget)",
        "#ERROR: SillOrAlpha out of range (0 < SillOrAlpha)",
        "#ERROR: Range out of range (0 < Range)",
        "#ERROR: Beta out of range (1 <= Beta <= 1.99)",
        "#ERROR: NbClass out of range (1 <= NbClass <= 1048575)",
        // cubic spline approximation
        "#ERROR: spline sensitivity out of range ( 1 <= SplineSensitivity <= 1 million)",
        "#ERROR: average number of points per cell out of range (1 <= NbPointsPerCell <= %i)",
        "#ERROR: out of memory",
    };
    return all;
}

// Walks the format character by character and needs the whole text consumed. "%i" matches an
// optional '-' followed by at least one digit, trying the longest run first and backing off. With
// format "%i0" and text "100", "100" leaves "" against "0" and fails, then "10" leaves "0" and
// matches.
bool matchesFormat(std::string_view text, std::string_view format)
{
    while (!format.empty()) {
        if (format.starts_with("%i")) {
            format.remove_prefix(2);
            // The minus sign only counts when at least one digit follows it, because the retry
            // loop needs end > firstDigit.
            const std::size_t firstDigit = text.starts_with('-') ? 1 : 0;
            std::size_t end = firstDigit;
            while (end < text.size() && isDigit(text[end]))
                ++end;
            // Longest first; a shorter integer when the format goes on with a digit.
            for (; end > firstDigit; --end)
                if (matchesFormat(text.substr(end), format))
                    return true;
            return false;
        }
        if (text.empty() || text.front() != format.front())
            return false;
        text.remove_prefix(1);
        format.remove_prefix(format.starts_with("%%") ? 2 : 1);
    }
    return text.empty();
}

// Each entry holds the fixed start of the text, the kind of argument whose name follows it (or
// none), the fixed ending, and the one function it is limited to, if any.
const std::vector<ConversionMessage>& conversionMessages()
{
    constexpr ArgumentKind target = ArgumentKind::target, optional = ArgumentKind::optional;
    constexpr std::string_view toDouble = " Conversion to Double";
    static const std::vector<ConversionMessage> all = {
        // an element of a target range that is no number
        {"parameter is error, ", target, toDouble, {}},
        {"parameter is nil, ", target, toDouble, {}},
        {"parameter is missing, ", target, toDouble, {}},
        // Excel refusing to convert a text of a target range
        {"invalid OPER structure (memory could be exhausted), ", target, toDouble, {}},
        {"command failed, ", target, toDouble, {}},
        {"invalid number of arguments, ", target, toDouble, {}},
        {"invalid function number, ", target, toDouble, {}},
        {"invalid asynch conext, ", target, toDouble, {}},
        {"function not cluster safe, ", target, toDouble, {}},
        // an optional number given something else
        {"expected a double or nothing, got something else ", optional, {}, {}},
        {"Multiple values given where one expected for DoubleOrNothing ", optional, {}, {}},
        // a single errValues cell that holds no number
        {"non number cell asked to be a number", std::nullopt, {}, "GpRegressNd"},
    };
    return all;
}

namespace {

// Cuts long renderings to 300 characters plus "..." so that failure reports stay bounded in size.
std::string describe(const WorksheetValue& value)
{
    std::string text = xlhost::format(value);
    if (text.size() > 300)
        text = text.substr(0, 300) + "...";
    return text;
}

} // namespace

// Returns nothing when the answer is acceptable and otherwise a description of what is wrong.
// Scalar answers are judged by kind first; only a missing value or a range goes on to the
// promised-shape check.
std::optional<std::string> judge(const Call& call, const std::optional<WorksheetValue>& answer, bool newGeneration)
{
    const Signature* sig = signature(call.function);
    if (sig == nullptr)
        return "unknown function " + call.function;
    if (!answer)
        return std::string("no value (a null pointer)");
    const WorksheetValue& value = *answer;

    // Excel refuses a number argument that is an error or a text that reads as
    // no number, and shows that error without calling the function.
    bool numberArgumentMayFail = false;
    // Only number-kind arguments the call actually passes are looked at, and a nonempty range is
    // represented by its first element.
    for (std::size_t i = 0; i < sig->arguments.size() && i < call.arguments.size(); ++i) {
        if (sig->arguments[i].kind != ArgumentKind::number)
            continue;
        WorksheetValue a = call.arguments[i];
        if (a.isArray() && !a.elements().empty())
            a = a.elements().front();
        // One such argument is enough to make any bare error answer acceptable below.
        numberArgumentMayFail |= a.kind() == Kind::error || a.kind() == Kind::text;
    }

    switch (value.kind()) {
    case Kind::text:
        if (isDocumentedMessage(value.asText(), *sig))
            return std::nullopt;
        return "an undocumented text: " + describe(value);
    case Kind::error:
        // GpVariogram may also return an error value from the known set even when no number
        // argument can fail.
        if (numberArgumentMayFail || (call.function == "GpVariogram" && isErrorCode(value.errorCode())))
            return std::nullopt;
        return "a bare error value " + describe(value);
    case Kind::number:
        // GpVariogram is the only function allowed to answer with a single number, and that number
        // has to be finite.
        if (call.function != "GpVariogram")
            return "a number where an array is promised: " + describe(value);
        if (!std::isfinite(value.asNumber()))
            return "a number that is not finite: " + describe(value);
        return std::nullopt;
    case Kind::logical:
    case Kind::empty:
        return "an unexpected value " + describe(value);
    case Kind::missing:
    case Kind::array:
        break;
    }
    // GpVariogram never reaches the shape check, since a range or missing value is always wrong
    // for it.
    if (call.function == "GpVariogram")
        return "an array or missing value where a number is promised: " + describe(value);

    const auto shape = promisedShape(call, *sig, newGeneration);
    if (!shape)
        return "a result where the arguments promise a refusal: " + describe(value);
    // A missing value is only accepted when the promised shape has a known row count and no cells,
    // such as Interp1d with an empty x0Star.
    if (value.kind() == Kind::missing)
        return !shape->anyNbRows && shape->nbRows * shape->nbColumns == 0 ? std::nullopt
                                                     : std::optional<std::string>("the missing value, not a result");
    // Rows are compared only when they are known; columns are always compared. GpStatsNd with a
    // text NbClass promises 0 x 6 with any row count, so a 7 x 6 result passes.
    if ((!shape->anyNbRows && value.nbRows() != shape->nbRows) || value.nbColumns() != shape->nbColumns)
        return "a result of " + std::to_string(value.nbRows()) + " x " + std::to_string(value.nbColumns()) +
               ", not " + std::to_string(shape->nbRows) + " x " + std::to_string(shape->nbColumns);
    for (std::size_t r = 0; r < value.nbRows(); ++r) {
        for (std::size_t c = 0; c < value.nbColumns(); ++c) {
            const WorksheetValue& cell = value(r, c);
            const std::string where = "cell (" + std::to_string(r) + ", " + std::to_string(c) + ") ";
            // A result that fills every worksheet row is the clamped case in promisedShape, where
            // the closing "Global" row has been cut off and is not required.
            const bool cut = value.nbRows() == (newGeneration ? 1048576u : 65535u);  // "Global" cut off
            // GpStatsNd's last row has to start with the text "Global"; its other cells follow the
            // same rule as every other result.
            if (call.function == "GpStatsNd" && r + 1 == value.nbRows() && c == 0 && !cut) {
                if (!(cell.isText() && cell.asText() == "Global"))
                    return where + "is " + describe(cell) + ", not \"Global\"";
                continue;
            }
            if (cell.isNumber() && !std::isfinite(cell.asNumber()))
                return where + "holds a number that is not finite: " + describe(cell);
            // Every other cell has to be a finite number or an error value with a known code.
            if (!cell.isNumber() && !(cell.kind() == Kind::error && isErrorCode(cell.errorCode())))
                return where + "holds " + describe(cell) + ", neither a number nor an error value";
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- watchdog

Watchdog::Watchdog(std::chrono::milliseconds limit) : limit_(limit), monitor_([this] { run(); }) {}

// stopping_ is set under the lock and the monitor is then woken, so it exits without waiting out
// its 50 ms timeout; join blocks until the thread has ended.
Watchdog::~Watchdog()
{
    {
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    monitor_.join();
}

// Records the start time and pointers to the call and the context, so both have to stay alive
// while the Guard does. The Guard keeps the entry's position and erases it when destroyed, which
// ends the watch when the caller's scope ends.
Watchdog::Guard Watchdog::watch(const Call& call, const std::string& context)
{
    const std::lock_guard guard(lock_);
    watched_.push_front(Watched{std::chrono::steady_clock::now(), &call, &context});
    return Guard(*this, watched_.begin());
}

Watchdog::Guard::~Guard()
{
    const std::lock_guard guard(owner_.lock_);
    owner_.watched_.erase(it_);
}

// Wakes every 50 ms, or when notified, and scans all watched calls while holding the lock, so
// watch and Guard destruction wait for the scan. The first call older than the limit is printed,
// cut to 20000 characters, and then _Exit(3) ends the process at once without running destructors
// or atexit handlers.
void Watchdog::run()
{
    std::unique_lock guard(lock_);
    while (!stopping_) {
        wake_.wait_for(guard, std::chrono::milliseconds(50));
        const auto now = std::chrono::steady_clock::now();
        for (const Watched& w : watched_) {
            if (now - w.start <= limit_)
                continue;
            std::string line = callLine(*w.call);
            if (line.size() > 20000)
                line = line.substr(0, 20000) + " ...";
            std::fprintf(stderr, "\nHANG: %s: the call did not return within %.1f s:\n%s\n", w.context->c_str(),
                         std::chrono::duration<double>(limit_).count(), line.c_str());
            std::fflush(stderr);
            std::_Exit(3);
        }
    }
}

// The environment variable, when set, replaces the default number of seconds; atof gives 0 for
// unreadable text, and 2.5 becomes 2500 ms, with fractions of a millisecond dropped.
std::chrono::milliseconds callLimit(double defaultSeconds)
{
    double seconds = defaultSeconds;
    if (const char* text = std::getenv("TAVLERA_FUZZ_CALL_SECONDS"))
        seconds = std::atof(text);
    return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

} // namespace fuzz
