#include "host/excel_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "xlkit/excel_types.h"

using xlkit::Oper12;
using xlkit::Oper4;

namespace xlhost {

namespace {

// ---------------------------------------------------------------- character sets

std::u32string decodeUtf8(std::string_view text)
{
    std::u32string code;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        char32_t point = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next >> 6) == 2;
            point = (point << 6) | (next & 0x3F);
        }
        code.push_back(valid ? point : U'\uFFFD');
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return code;
}

void appendUtf8(std::string& text, char32_t point)
{
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | (point >> 6));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (point >> 18));
        text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string units;
    for (char32_t point : decodeUtf8(text)) {
        if (point >= 0x10000) {
            point -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
    }
    return units;
}

std::string utf16ToUtf8(const char16_t* units, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t point = units[i];
        if (point >= 0xD800 && point < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
        appendUtf8(text, point);
    }
    return text;
}

// The stand-in ANSI code page is Latin-1: byte b is code point b.
std::string utf8ToLatin1(std::string_view text)
{
    std::string bytes;
    for (const char32_t point : decodeUtf8(text))
        bytes += point <= 0xFF ? static_cast<char>(point) : '?';
    return bytes;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    std::string text;
    for (const char byte : bytes)
        appendUtf8(text, static_cast<unsigned char>(byte));
    return text;
}

// ---------------------------------------------------------------- values of both generations

// Storage for values the host builds; released all at once.
class Arena {
public:
    template <class T>
    T* array(std::size_t n)
    {
        blocks_.push_back(std::make_unique<std::byte[]>(n * sizeof(T) + sizeof(T)));
        T* first = reinterpret_cast<T*>(blocks_.back().get());
        for (std::size_t i = 0; i < n; ++i)
            new (first + i) T();
        return first;
    }
    // Frees one block handed out; false when it is none of this arena's.
    bool release(const void* block)
    {
        return std::erase_if(blocks_, [&](const auto& owned) { return owned.get() == block; }) != 0;
    }

private:
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
};

template <class Oper>
struct Traits;

template <>
struct Traits<Oper12> {
    static constexpr std::size_t maxText = 32767;
    static constexpr std::uint64_t windowMask = 0xFFFFFFFFu;
    static xlkit::Xchar* text(std::string_view utf8, Arena& arena)
    {
        std::u16string units = utf8ToUtf16(utf8);
        units.resize(std::min(units.size(), maxText));
        auto* characters = arena.array<xlkit::Xchar>(units.size() + 1);
        characters[0] = static_cast<xlkit::Xchar>(units.size());
        std::copy(units.begin(), units.end(), characters + 1);
        return characters;
    }
    static std::string readText(const Oper12& value)
    {
        return value.val.str == nullptr ? std::string() : utf16ToUtf8(value.val.str + 1, value.val.str[0]);
    }
    static void setShape(Oper12& value, std::size_t rows, std::size_t columns)
    {
        value.val.array.rows = static_cast<xlkit::Row12>(rows);
        value.val.array.columns = static_cast<xlkit::Column12>(columns);
    }
};

template <>
struct Traits<Oper4> {
    static constexpr std::size_t maxText = 255;
    static constexpr std::uint64_t windowMask = 0xFFFFu;
    static char* text(std::string_view utf8, Arena& arena)
    {
        std::string bytes = utf8ToLatin1(utf8);
        bytes.resize(std::min(bytes.size(), maxText));
        char* characters = arena.array<char>(bytes.size() + 1);
        characters[0] = static_cast<char>(static_cast<unsigned char>(bytes.size()));
        std::memcpy(characters + 1, bytes.data(), bytes.size());
        return characters;
    }
    static std::string readText(const Oper4& value)
    {
        return value.val.str == nullptr
                   ? std::string()
                   : latin1ToUtf8(std::string_view(value.val.str + 1, static_cast<unsigned char>(value.val.str[0])));
    }
    static void setShape(Oper4& value, std::size_t rows, std::size_t columns)
    {
        value.val.array.rows = static_cast<xlkit::Word>(rows);
        value.val.array.columns = static_cast<xlkit::Word>(columns);
    }
};

template <class Oper>
unsigned typeOf(const Oper& value)
{
    return static_cast<unsigned>(value.xltype) & ~xlkit::typeFlags;
}

template <class Oper>
void fill(Oper& target, const WorksheetValue& value, Arena& arena)
{
    using Kind = WorksheetValue::Kind;
    switch (value.kind()) {
    case Kind::number:
        target.val.num = value.asNumber();
        target.xltype = xlkit::typeNumber;
        break;
    case Kind::text:
        target.val.str = Traits<Oper>::text(value.asText(), arena);
        target.xltype = xlkit::typeText;
        break;
    case Kind::logical:
        target.val.xbool = value.asLogical() ? 1 : 0;
        target.xltype = xlkit::typeLogical;
        break;
    case Kind::error:
        target.val.err = static_cast<decltype(target.val.err)>(value.errorCode());
        target.xltype = xlkit::typeError;
        break;
    case Kind::empty:
        target.xltype = xlkit::typeEmpty;
        break;
    case Kind::missing:
        target.xltype = xlkit::typeMissing;
        break;
    case Kind::array: {
        Oper* elements = arena.array<Oper>(value.elements().size());
        for (std::size_t i = 0; i < value.elements().size(); ++i)
            fill(elements[i], value.elements()[i], arena);
        target.val.array.lparray = elements;
        Traits<Oper>::setShape(target, value.nbRows(), value.nbColumns());
        target.xltype = xlkit::typeArray;
        break;
    }
    }
}

template <class Oper>
WorksheetValue readValue(const Oper& value)
{
    switch (typeOf(value)) {
    case xlkit::typeNumber:
        return WorksheetValue::number(value.val.num);
    case xlkit::typeText:
        return WorksheetValue::text(Traits<Oper>::readText(value));
    case xlkit::typeLogical:
        return WorksheetValue::logical(value.val.xbool != 0);
    case xlkit::typeError:
        return WorksheetValue::error(value.val.err);
    case xlkit::typeEmpty:
        return WorksheetValue::empty();
    case xlkit::typeMissing:
        return WorksheetValue::missing();
    case xlkit::typeInteger:
        return WorksheetValue::number(value.val.w);
    case xlkit::typeArray: {
        const auto rows = static_cast<std::size_t>(value.val.array.rows);
        const auto columns = static_cast<std::size_t>(value.val.array.columns);
        std::vector<WorksheetValue> elements;
        elements.reserve(rows * columns);
        for (std::size_t i = 0; i < rows * columns; ++i)
            elements.push_back(readValue(value.val.array.lparray[i]));
        return WorksheetValue::array(rows, columns, std::move(elements));
    }
    default:
        throw std::runtime_error("the add-in answered a value of type " + std::to_string(value.xltype));
    }
}

// ---------------------------------------------------------------- numbers from texts

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<double> numberFrom(std::string_view text)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

constexpr std::pair<int, const char*> errorNames[] = {
    {xlkit::errorNull, "#NULL!"}, {xlkit::errorDiv0, "#DIV/0!"}, {xlkit::errorValue, "#VALUE!"},
    {xlkit::errorRef, "#REF!"},   {xlkit::errorName, "#NAME?"},  {xlkit::errorNum, "#NUM!"},
    {xlkit::errorNa, "#N/A"},     {xlkit::errorGettingData, "#GETTING_DATA"},
};

// The number Excel hands a "B" argument, or the error value it shows instead
// of calling the function.
std::optional<double> numberArgument(const WorksheetValue& value, WorksheetValue& failure)
{
    switch (value.kind()) {
    case WorksheetValue::Kind::number:
        return value.asNumber();
    case WorksheetValue::Kind::logical:
        return value.asLogical() ? 1 : 0;
    case WorksheetValue::Kind::empty:
    case WorksheetValue::Kind::missing:
        return 0.0;
    case WorksheetValue::Kind::text:
        if (const auto number = numberFrom(value.asText()))
            return number;
        failure = WorksheetValue::error(xlkit::errorValue);
        return std::nullopt;
    case WorksheetValue::Kind::error:
        failure = value;
        return std::nullopt;
    case WorksheetValue::Kind::array:
        return value.elements().empty() ? 0.0 : numberArgument(value.elements().front(), failure);
    }
    return std::nullopt;
}

// ---------------------------------------------------------------- calling exports

// An export with NbNumbers doubles followed by NbValues value pointers.
constexpr std::size_t maxNumbers = 8;
constexpr std::size_t maxValues = 16;
using Invoker = void* (*)(void* function, const double* numbers, void* const* values);

template <std::size_t>
using NumberParameter = double;
template <std::size_t>
using ValueParameter = void*;

template <std::size_t... D, std::size_t... V>
void* invokeWith(void* function, [[maybe_unused]] const double* numbers, [[maybe_unused]] void* const* values,
                 std::index_sequence<D...>, std::index_sequence<V...>)
{
    using Function = void* (*)(NumberParameter<D>..., ValueParameter<V>...);
    return reinterpret_cast<Function>(function)(numbers[D]..., values[V]...);
}

template <std::size_t NbNumbers, std::size_t NbValues>
void* invoke(void* function, const double* numbers, void* const* values)
{
    return invokeWith(function, numbers, values, std::make_index_sequence<NbNumbers>{},
                      std::make_index_sequence<NbValues>{});
}

template <std::size_t... I>
constexpr auto makeInvokers(std::index_sequence<I...>)
{
    return std::array<Invoker, sizeof...(I)>{&invoke<I / (maxValues + 1), I % (maxValues + 1)>...};
}

constexpr auto invokers = makeInvokers(std::make_index_sequence<(maxNumbers + 1) * (maxValues + 1)>{});

std::atomic<ExcelHost*> currentHost{nullptr};

} // namespace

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
        return a.nbRows_ == b.nbRows_ && a.nbColumns_ == b.nbColumns_ && a.elements_ == b.elements_;
    }
    return false;
}

std::string errorName(int code)
{
    for (const auto& [errorCode, name] : errorNames)
        if (errorCode == code)
            return name;
    return "#ERR" + std::to_string(code);
}

std::string format(const WorksheetValue& value)
{
    switch (value.kind()) {
    case WorksheetValue::Kind::number: {
        char digits[64];
        const auto end = std::to_chars(digits, digits + sizeof digits, value.asNumber()).ptr;
        return std::string(digits, end);
    }
    case WorksheetValue::Kind::text: {
        std::string text = "\"";
        for (const char c : value.asText()) {
            text += c;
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
        return "";
    case WorksheetValue::Kind::missing:
        return "<missing>";
    case WorksheetValue::Kind::array: {
        std::string text = "{";
        for (std::size_t i = 0; i < value.nbRows(); ++i)
            for (std::size_t j = 0; j < value.nbColumns(); ++j) {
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
    parts.push_back(text.substr(start));
    return parts;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// "B7" as (row 6, column 1); nothing when the text is no cell address.
std::optional<std::pair<std::size_t, std::size_t>> cellAddress(std::string_view text)
{
    std::size_t i = 0;
    std::size_t column = 0;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])))
        column = column * 26 + static_cast<std::size_t>(std::toupper(static_cast<unsigned char>(text[i++])) - 'A' + 1);
    if (i == 0 || i > 3 || i == text.size())
        return std::nullopt;
    std::size_t row = 0;
    for (; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
        row = row * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (row == 0)
        return std::nullopt;
    return std::pair{row - 1, column - 1};
}

} // namespace

WorksheetValue parseValue(std::string_view text)
{
    text = trimmed(text);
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
            if (nbColumns != 0 && cells.size() != nbColumns)
                throw std::invalid_argument("rows of different lengths: " + std::string(text));
            nbColumns = cells.size();
            for (const std::string_view cell : cells) {
                WorksheetValue element = parseValue(cell);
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
    cells_[*address] = std::move(value);
}

WorksheetValue Sheet::range(std::string_view reference) const
{
    reference = trimmed(reference);
    const std::size_t colon = reference.find(':');
    const auto first = cellAddress(reference.substr(0, colon));
    const auto last = colon == std::string_view::npos ? first : cellAddress(reference.substr(colon + 1));
    if (!first || !last)
        throw std::invalid_argument("not a range: " + std::string(reference));
    const auto cell = [&](std::size_t row, std::size_t column) {
        const auto found = cells_.find({row, column});
        return found == cells_.end() ? WorksheetValue::empty() : found->second;
    };
    const std::size_t top = std::min(first->first, last->first);
    const std::size_t bottom = std::max(first->first, last->first);
    const std::size_t left = std::min(first->second, last->second);
    const std::size_t right = std::max(first->second, last->second);
    if (top == bottom && left == right)
        return cell(top, left);
    std::vector<WorksheetValue> elements;
    for (std::size_t i = top; i <= bottom; ++i)
        for (std::size_t j = left; j <= right; ++j)
            elements.push_back(cell(i, j));
    return WorksheetValue::array(bottom - top + 1, right - left + 1, std::move(elements));
}

Formula parseFormula(std::string_view text, const Sheet* sheet)
{
    text = trimmed(text);
    if (!text.empty() && text.front() == '=')
        text.remove_prefix(1);
    const std::size_t open = text.find('(');
    if (open == std::string_view::npos || text.back() != ')')
        throw std::invalid_argument("not a formula: " + std::string(text));
    Formula formula;
    formula.function = std::string(trimmed(text.substr(0, open)));
    const std::string_view inside = text.substr(open + 1, text.size() - open - 2);
    if (trimmed(inside).empty())
        return formula;
    for (const std::string_view argument : splitTopLevel(inside, ',')) {
        const std::string_view value = trimmed(argument);
        const std::size_t colon = value.find(':');
        const bool isReference = sheet != nullptr && !value.empty() &&
                                 cellAddress(value.substr(0, colon)).has_value() &&
                                 (colon == std::string_view::npos || cellAddress(value.substr(colon + 1)).has_value());
        formula.arguments.push_back(isReference ? sheet->range(value) : parseValue(value));
    }
    return formula;
}

// ---------------------------------------------------------------- Registration

std::string Registration::text(std::size_t i) const
{
    return i < arguments.size() && arguments[i].isText() ? arguments[i].asText() : std::string();
}

// ---------------------------------------------------------------- the host's state

struct ExcelHost::State {
    struct Window {
        void* handle;
        std::string className;
        void* parent;
    };

    explicit State(std::string version) : version(std::move(version)) {}

    const std::string version;  // what GET.WORKSPACE(2) answers

    mutable std::mutex lock;
    std::string addInPath;
    std::vector<Registration> registrations;
    std::vector<double> unregistered;
    std::vector<std::optional<std::string>> statusBar;
    double nextId = 1001;
    Arena handedOut;  // values answered to the add-in, until it frees them
    std::int64_t nbUnfreed = 0;
    std::int64_t nbWrongGenerationCalls = 0;
    int coerceReturnCode = 0;
    std::function<void()> coerceHook;
    std::vector<Window> windows;
    void* const mainWindow = reinterpret_cast<void*>(std::uintptr_t{0x15A17});

    template <class Oper>
    int answer(int xlfn, int count, Oper** args, Oper* result, bool throughNewCallback);

    template <class Oper>
    void answerText(Oper* result, std::string_view utf8)
    {
        result->val.str = Traits<Oper>::text(utf8, handedOut);
        result->xltype = xlkit::typeText;
        ++nbUnfreed;
    }

    template <class Oper>
    void release(const Oper& value)
    {
        if (typeOf(value) == xlkit::typeText && handedOut.release(value.val.str))
            --nbUnfreed;
    }

    template <class Oper>
    int coerce(const Oper& value, int wanted, Oper* result);
};

template <class Oper>
int ExcelHost::State::coerce(const Oper& value, int wanted, Oper* result)
{
    if ((wanted & xlkit::typeNumber) == 0)
        return xlkit::returnFailed;
    const auto answerNumber = [&](double number) {
        result->val.num = number;
        result->xltype = xlkit::typeNumber;
    };
    switch (typeOf(value)) {
    case xlkit::typeNumber:
        answerNumber(value.val.num);
        break;
    case xlkit::typeLogical:
        answerNumber(value.val.xbool != 0 ? 1 : 0);
        break;
    case xlkit::typeEmpty:
        answerNumber(0);
        break;
    case xlkit::typeText:
        if (const auto number = numberFrom(Traits<Oper>::readText(value))) {
            answerNumber(*number);
        } else {
            result->val.err = xlkit::errorValue;
            result->xltype = xlkit::typeError;
        }
        break;
    case xlkit::typeError:
        *result = value;
        break;
    default:
        result->val.err = xlkit::errorValue;
        result->xltype = xlkit::typeError;
        break;
    }
    return xlkit::returnSuccess;
}

template <class Oper>
int ExcelHost::State::answer(int xlfn, int count, Oper** args, Oper* result, bool throughNewCallback)
{
    if (count < 0 || (count > 0 && args == nullptr))
        return xlkit::returnInvalidCount;
    for (int i = 0; i < count; ++i)
        if (args[i] == nullptr)
            return xlkit::returnInvalidValue;
    if (xlfn == xlkit::functionFree) {
        const std::lock_guard guard(lock);
        for (int i = 0; i < count; ++i)
            release(*args[i]);
        return xlkit::returnSuccess;
    }
    if (result == nullptr)
        return xlkit::returnInvalidValue;

    if (xlfn == xlkit::functionCoerce) {
        std::function<void()> hook;
        int returnCode = 0;
        {
            const std::lock_guard guard(lock);
            hook = coerceHook;
            returnCode = coerceReturnCode;
        }
        if (hook)
            hook();
        if (returnCode != 0)
            return returnCode;
        if (count != 2 || typeOf(*args[1]) != xlkit::typeInteger)
            return xlkit::returnInvalidCount;
        return coerce(*args[0], args[1]->val.w, result);
    }

    const std::lock_guard guard(lock);
    switch (xlfn) {
    case xlkit::functionGetWorkspace:
        if (count != 1 || typeOf(*args[0]) != xlkit::typeNumber || args[0]->val.num != 2)
            return xlkit::returnFailed;
        answerText(result, version);
        return xlkit::returnSuccess;
    case xlkit::functionGetName:
        answerText(result, addInPath);
        return xlkit::returnSuccess;
    case xlkit::functionGetMainWindow:
        result->val.w = static_cast<decltype(result->val.w)>(reinterpret_cast<std::uintptr_t>(mainWindow) &
                                                             Traits<Oper>::windowMask);
        result->xltype = xlkit::typeInteger;
        return xlkit::returnSuccess;
    case xlkit::functionRegister: {
        Registration registration;
        for (int i = 0; i < count; ++i)
            registration.arguments.push_back(readValue(*args[i]));
        registration.id = nextId++;
        registration.throughNewCallback = throughNewCallback;
        registrations.push_back(registration);
        result->val.num = registration.id;
        result->xltype = xlkit::typeNumber;
        return xlkit::returnSuccess;
    }
    case xlkit::functionUnregister:
        if (count != 1 || typeOf(*args[0]) != xlkit::typeNumber)
            return xlkit::returnFailed;
        unregistered.push_back(args[0]->val.num);
        result->val.xbool = 1;
        result->xltype = xlkit::typeLogical;
        return xlkit::returnSuccess;
    case xlkit::functionMessage:
        if (count >= 1 && typeOf(*args[0]) == xlkit::typeLogical && args[0]->val.xbool != 0) {
            if (count != 2 || typeOf(*args[1]) != xlkit::typeText)
                return xlkit::returnFailed;
            statusBar.emplace_back(Traits<Oper>::readText(*args[1]));
        } else {
            statusBar.emplace_back(std::nullopt);
        }
        result->val.xbool = 1;
        result->xltype = xlkit::typeLogical;
        return xlkit::returnSuccess;
    default:
        return xlkit::returnInvalidFunction;
    }
}

// ---------------------------------------------------------------- ExcelHost

ExcelHost::ExcelHost(std::string version) : state_(std::make_unique<State>(std::move(version)))
{
    const auto major = numberFrom(state_->version.substr(0, state_->version.find('.')));
    newGeneration_ = major.has_value() && *major > 11;
    ExcelHost* none = nullptr;
    if (!currentHost.compare_exchange_strong(none, this))
        throw std::logic_error("another ExcelHost is running");
}

ExcelHost::~ExcelHost()
{
    try {
        if (library_ != nullptr)
            closeAddIn();
    } catch (...) {
        unloadAddIn();
    }
    currentHost.store(nullptr);
}

const std::string& ExcelHost::version() const noexcept
{
    return state_->version;
}

ExcelHost* ExcelHost::current() noexcept
{
    return currentHost.load();
}

void ExcelHost::loadAddIn(const std::string& path)
{
    if (library_ != nullptr)
        throw std::logic_error("an add-in is loaded already");
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error(reason != nullptr ? reason : "cannot load " + path);
    }
    {
        const std::lock_guard guard(state_->lock);
        state_->addInPath = path;
    }
    callAutoExport("xlAutoOpen");
}

int ExcelHost::callAutoExport(const char* name)
{
    auto* function = reinterpret_cast<int (*)()>(symbol(name));
    if (function == nullptr)
        throw std::runtime_error(std::string("the add-in does not export ") + name);
    return function();
}

void ExcelHost::removeAddIn()
{
    callAutoExport("xlAutoRemove");
    closeAddIn();
}

void ExcelHost::closeAddIn()
{
    callAutoExport("xlAutoClose");
    unloadAddIn();
}

void ExcelHost::unloadAddIn()
{
    if (library_ != nullptr)
        dlclose(library_);
    library_ = nullptr;
}

void* ExcelHost::symbol(const std::string& name) const
{
    return library_ != nullptr ? dlsym(library_, name.c_str()) : nullptr;
}

CallResult ExcelHost::call(const std::string& functionName, const std::vector<WorksheetValue>& arguments) const
{
    const auto found = registration(functionName);
    if (!found) {
        CallResult unknown;
        unknown.value = WorksheetValue::error(xlkit::errorName);
        return unknown;
    }
    return callExport(found->procedure(), found->typeText(), arguments);
}

CallResult ExcelHost::callExport(const std::string& procedure, const std::string& typeText,
                                 const std::vector<WorksheetValue>& arguments) const
{
    std::string codes = typeText;
    while (!codes.empty() && (codes.back() == '$' || codes.back() == '!' || codes.back() == '#'))
        codes.pop_back();
    if (codes.empty() || (codes[0] != 'Q' && codes[0] != 'P'))
        throw std::invalid_argument("unsupported return type in " + typeText);
    codes.erase(0, 1);
    if (arguments.size() > codes.size())
        throw std::invalid_argument("too many arguments for " + procedure);

    void* function = symbol(procedure);
    if (function == nullptr)
        throw std::invalid_argument("the add-in does not export " + procedure);

    Arena arena;
    std::vector<double> numbers;
    std::vector<void*> values;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const WorksheetValue argument = i < arguments.size() ? arguments[i] : WorksheetValue::missing();
        switch (codes[i]) {
        case 'B': {
            if (!values.empty())
                throw std::invalid_argument("unsupported signature " + typeText);
            WorksheetValue failure;
            const auto number = numberArgument(argument, failure);
            if (!number) {
                CallResult refused;
                refused.value = failure;
                return refused;
            }
            numbers.push_back(*number);
            break;
        }
        case 'Q': {
            auto* value = arena.array<Oper12>(1);
            fill(*value, argument, arena);
            values.push_back(value);
            break;
        }
        case 'P': {
            auto* value = arena.array<Oper4>(1);
            fill(*value, argument, arena);
            values.push_back(value);
            break;
        }
        default:
            throw std::invalid_argument("unsupported type code in " + typeText);
        }
    }
    if (numbers.size() > maxNumbers || values.size() > maxValues)
        throw std::invalid_argument("too many arguments in " + typeText);

    CallResult result;
    result.excelValue = invokers[numbers.size() * (maxValues + 1) + values.size()](function, numbers.data(),
                                                                                  values.data());
    if (result.excelValue != nullptr)
        result.value = typeText[0] == 'Q' ? readValue(*static_cast<const Oper12*>(result.excelValue))
                                          : readValue(*static_cast<const Oper4*>(result.excelValue));
    return result;
}

WorksheetValue ExcelHost::read(const void* excelValue) const
{
    if (excelValue == nullptr)
        throw std::invalid_argument("no value to read");
    return newGeneration_ ? readValue(*static_cast<const Oper12*>(excelValue))
                          : readValue(*static_cast<const Oper4*>(excelValue));
}

std::vector<Registration> ExcelHost::registrations() const
{
    const std::lock_guard guard(state_->lock);
    return state_->registrations;
}

std::optional<Registration> ExcelHost::registration(const std::string& functionName) const
{
    const std::lock_guard guard(state_->lock);
    for (auto it = state_->registrations.rbegin(); it != state_->registrations.rend(); ++it) {
        const bool unregistered = std::find(state_->unregistered.begin(), state_->unregistered.end(), it->id) !=
                                  state_->unregistered.end();
        if (!unregistered && equalIgnoringCase(it->functionName(), functionName))
            return *it;
    }
    return std::nullopt;
}

std::vector<double> ExcelHost::unregisteredIds() const
{
    const std::lock_guard guard(state_->lock);
    return state_->unregistered;
}

std::vector<std::optional<std::string>> ExcelHost::statusBar() const
{
    const std::lock_guard guard(state_->lock);
    return state_->statusBar;
}

std::int64_t ExcelHost::nbUnfreedValues() const
{
    const std::lock_guard guard(state_->lock);
    return state_->nbUnfreed;
}

std::int64_t ExcelHost::nbWrongGenerationCalls() const
{
    const std::lock_guard guard(state_->lock);
    return state_->nbWrongGenerationCalls;
}

void ExcelHost::setCoerceReturnCode(int returnCode)
{
    const std::lock_guard guard(state_->lock);
    state_->coerceReturnCode = returnCode;
}

void ExcelHost::setCoerceHook(std::function<void()> hook)
{
    const std::lock_guard guard(state_->lock);
    state_->coerceHook = std::move(hook);
}

void* ExcelHost::mainWindow() const noexcept
{
    return state_->mainWindow;
}

void ExcelHost::openFunctionWizard()
{
    addTopWindow("bosa_sdm_XL9", mainWindow());
}

void ExcelHost::closeFunctionWizard()
{
    const std::lock_guard guard(state_->lock);
    std::erase_if(state_->windows, [&](const State::Window& window) {
        return window.className == "bosa_sdm_XL9" && window.parent == state_->mainWindow;
    });
}

void ExcelHost::addTopWindow(const std::string& className, void* parent)
{
    const std::lock_guard guard(state_->lock);
    const auto handle = reinterpret_cast<void*>(std::uintptr_t{0x30000} + state_->windows.size());
    state_->windows.push_back({handle, className, parent});
}

void ExcelHost::clearTopWindows()
{
    const std::lock_guard guard(state_->lock);
    state_->windows.clear();
}

int ExcelHost::excel12(int xlfn, int count, void** args, void* result)
{
    if (!newGeneration_) {
        const std::lock_guard guard(state_->lock);
        ++state_->nbWrongGenerationCalls;
        return xlkit::returnInvalidFunction;
    }
    return state_->answer(xlfn, count, reinterpret_cast<Oper12**>(args), static_cast<Oper12*>(result), true);
}

int ExcelHost::excel4(int xlfn, void* result, int count, void** args)
{
    if (newGeneration_ && xlfn != xlkit::functionGetWorkspace && xlfn != xlkit::functionFree) {
        const std::lock_guard guard(state_->lock);
        ++state_->nbWrongGenerationCalls;
    }
    return state_->answer(xlfn, count, reinterpret_cast<Oper4**>(args), static_cast<Oper4*>(result), false);
}

int ExcelHost::enumerateTopWindows(int (*visit)(void*, const char*, void*, void*), void* context) const
{
    std::vector<State::Window> windows;
    {
        const std::lock_guard guard(state_->lock);
        windows = state_->windows;
    }
    for (const auto& window : windows)
        if (visit(window.handle, window.className.c_str(), window.parent, context) == 0)
            break;
    return 1;
}

} // namespace xlhost

// ---------------------------------------------------------------- Excel's exported callbacks

extern "C" {

__attribute__((visibility("default"))) int MdCallBack12(int xlfn, int count, xlkit::Oper12** args,
                                                        xlkit::Oper12* result)
{
    xlhost::ExcelHost* host = xlhost::ExcelHost::current();
    return host != nullptr ? host->excel12(xlfn, count, reinterpret_cast<void**>(args), result)
                           : xlkit::returnFailed;
}

__attribute__((visibility("default"))) int Excel4v(int xlfn, xlkit::Oper4* result, int count, xlkit::Oper4** args)
{
    xlhost::ExcelHost* host = xlhost::ExcelHost::current();
    return host != nullptr ? host->excel4(xlfn, result, count, reinterpret_cast<void**>(args))
                           : xlkit::returnFailed;
}

__attribute__((visibility("default"))) int XLCallVer()
{
    const xlhost::ExcelHost* host = xlhost::ExcelHost::current();
    return host != nullptr && host->isNewGeneration() ? 0x0C00 : 0x0500;
}

__attribute__((visibility("default"))) int xlHostEnumTopWindows(int (*visit)(void*, const char*, void*, void*),
                                                                void* context)
{
    const xlhost::ExcelHost* host = xlhost::ExcelHost::current();
    return host != nullptr ? host->enumerateTopWindows(visit, context) : 0;
}

} // extern "C"
