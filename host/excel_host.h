// The stand-in Excel: it loads an add-in, calls its xlAuto... exports,
// answers the callbacks the add-in makes (MdCallBack12 for the new
// generation, Excel4v and XLCallVer for the old one, xlHostEnumTopWindows
// for the window list on Linux) and calls the add-in's worksheet functions
// with worksheet values of either generation.
//
//     xlhost::ExcelHost excel("16.0");          // "11.0": the old generation
//     excel.loadAddIn("./Tavlera-w64.so");       // dlopen or LoadLibrary, xlAutoOpen
//     auto result = excel.call("Interp1d", {WorksheetValue::number(0), ...});
//     std::cout << format(*result.value);
//     excel.removeAddIn();                       // xlAutoRemove, xlAutoClose, unload
//
// One host lives at a time in a process (the callbacks are process-wide
// symbols), and it drives one add-in at a time. Calls may come from several
// threads at once. On Windows the program that links the host exports the
// callbacks, and the host's XLCALL32.DLL lies beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace xlhost {

// ---------------------------------------------------------------- worksheet values

// A worksheet value as the host holds it, free of either generation. Texts
// are UTF-8.
class WorksheetValue {
public:
    enum class Kind { number, text, logical, error, empty, missing, array };

    WorksheetValue() = default;  // empty
    static WorksheetValue number(double value);
    static WorksheetValue text(std::string utf8);
    static WorksheetValue logical(bool value);
    static WorksheetValue error(int code);
    static WorksheetValue empty();
    static WorksheetValue missing();
    // rows by columns of elements, row after row.
    static WorksheetValue array(std::size_t nbRows, std::size_t nbColumns, std::vector<WorksheetValue> elements);
    // A row (1 by n) or a column (n by 1) of numbers.
    static WorksheetValue row(const std::vector<double>& numbers);
    static WorksheetValue column(const std::vector<double>& numbers);

    [[nodiscard]] Kind kind() const noexcept { return kind_; }
    [[nodiscard]] bool isNumber() const noexcept { return kind_ == Kind::number; }
    [[nodiscard]] bool isText() const noexcept { return kind_ == Kind::text; }
    [[nodiscard]] bool isArray() const noexcept { return kind_ == Kind::array; }
    [[nodiscard]] double asNumber() const noexcept { return number_; }
    [[nodiscard]] const std::string& asText() const noexcept { return text_; }
    [[nodiscard]] bool asLogical() const noexcept { return number_ != 0; }
    [[nodiscard]] int errorCode() const noexcept { return static_cast<int>(number_); }
    [[nodiscard]] std::size_t nbRows() const noexcept { return nbRows_; }
    [[nodiscard]] std::size_t nbColumns() const noexcept { return nbColumns_; }
    [[nodiscard]] const WorksheetValue& operator()(std::size_t row, std::size_t column) const
    {
        return elements_.at(row * nbColumns_ + column);
    }
    [[nodiscard]] const std::vector<WorksheetValue>& elements() const noexcept { return elements_; }

    // Equal kinds and contents; numbers compare bit for bit (NaN equals NaN).
    friend bool operator==(const WorksheetValue& a, const WorksheetValue& b);

private:
    Kind kind_ = Kind::empty;
    double number_ = 0;  // number, logical (0 or 1), error code
    std::string text_;
    std::size_t nbRows_ = 0;
    std::size_t nbColumns_ = 0;
    std::vector<WorksheetValue> elements_;
};

// The value as typed in a formula: 1.5, "text", TRUE, #N/A, {1,2;3,4}; an
// empty cell is shown as nothing and a missing value as <missing>.
std::string format(const WorksheetValue& value);
// A value typed in a formula (the forms format writes, texts in double
// quotes with "" for a quote); an empty text is the missing argument.
// Throws std::invalid_argument for anything else.
WorksheetValue parseValue(std::string_view text);
// The Excel name of an error code ("#N/A"), or "#ERR<code>".
std::string errorName(int code);

// ---------------------------------------------------------------- a small sheet

// Cells addressed as A1, B7, ...; a range such as "A1:C4" reads as an array,
// a single cell as its value, a cell never set as empty.
class Sheet {
public:
    void set(std::string_view cell, WorksheetValue value);
    [[nodiscard]] WorksheetValue range(std::string_view reference) const;

private:
    std::map<std::pair<std::size_t, std::size_t>, WorksheetValue> cells_;
};

// One formula: Name(argument, ...), with an optional leading '='. An
// argument is a value (parseValue) or, given a sheet, a cell or a range.
struct Formula {
    std::string function;
    std::vector<WorksheetValue> arguments;
};
Formula parseFormula(std::string_view text, const Sheet* sheet = nullptr);

// ---------------------------------------------------------------- records

// One REGISTER call as the add-in made it.
struct Registration {
    std::vector<WorksheetValue> arguments;  // every argument, in order
    double id = 0;                          // the id the host answered
    bool throughNewCallback = false;        // made through MdCallBack12

    // Argument i as a text ("" when it is not one).
    [[nodiscard]] std::string text(std::size_t i) const;
    [[nodiscard]] std::string procedure() const { return text(1); }
    [[nodiscard]] std::string typeText() const { return text(2); }
    [[nodiscard]] std::string functionName() const { return text(3); }
    [[nodiscard]] std::string argumentNames() const { return text(4); }
    [[nodiscard]] std::string category() const { return text(6); }
    [[nodiscard]] std::string description() const { return text(9); }
};

// The answer of one worksheet call.
struct CallResult {
    const void* excelValue = nullptr;     // what the function returned (null: no value)
    std::optional<WorksheetValue> value;  // it, read back; nothing when null
};

// ---------------------------------------------------------------- the host

class ExcelHost {
public:
    // version: what GET.WORKSPACE(2) answers; above 11 plays the new
    // generation, else the old one.
    explicit ExcelHost(std::string version = "16.0");
    ~ExcelHost();
    ExcelHost(const ExcelHost&) = delete;
    ExcelHost& operator=(const ExcelHost&) = delete;

    [[nodiscard]] const std::string& version() const noexcept;
    [[nodiscard]] bool isNewGeneration() const noexcept { return newGeneration_; }

    // ---- the add-in's life
    // Loads the library and calls xlAutoOpen. Throws std::runtime_error when
    // the library cannot be loaded.
    void loadAddIn(const std::string& path);
    // xlAutoRemove, xlAutoClose, then unloads: the user removes the add-in.
    void removeAddIn();
    // xlAutoClose, then unloads: Excel quits.
    void closeAddIn();
    // Calls one lifecycle export ("xlAutoOpen", ...) and answers its result.
    int callAutoExport(const char* name);
    void unloadAddIn();
    [[nodiscard]] bool hasAddIn() const noexcept { return library_ != nullptr; }
    // An exported symbol of the add-in, or null.
    [[nodiscard]] void* symbol(const std::string& name) const;

    // ---- worksheet calls
    // Calls the function registered under this worksheet name, as Excel
    // would: its type text decides how each argument passes. A "B" argument
    // gets the value converted to a number (an error value, or a text that
    // is no number, answers that error without calling the function).
    CallResult call(const std::string& functionName, const std::vector<WorksheetValue>& arguments) const;
    // Calls an export directly with a type text such as "QBQQ$": the
    // "B" arguments first, then the "Q"/"P" ones (every signature the add-in
    // registers has this form).
    CallResult callExport(const std::string& procedure, const std::string& typeText,
                          const std::vector<WorksheetValue>& arguments) const;
    // Reads a value of the host's generation.
    [[nodiscard]] WorksheetValue read(const void* excelValue) const;

    // ---- what the add-in did
    [[nodiscard]] std::vector<Registration> registrations() const;
    [[nodiscard]] std::optional<Registration> registration(const std::string& functionName) const;
    [[nodiscard]] std::vector<double> unregisteredIds() const;
    // Every status-bar change: a text shown, or nothing for a cleared bar.
    [[nodiscard]] std::vector<std::optional<std::string>> statusBar() const;
    // Values Excel handed to the add-in that the add-in has not freed yet.
    [[nodiscard]] std::int64_t nbUnfreedValues() const;
    // Callbacks made through the other generation's interface than the one
    // played (MdCallBack12 while playing the old one, or Excel4v for
    // anything but GET.WORKSPACE and free while playing the new one).
    [[nodiscard]] std::int64_t nbWrongGenerationCalls() const;

    // ---- how the host answers
    // The return code of the next coerce calls (0: convert normally).
    void setCoerceReturnCode(int returnCode);
    // Runs inside every coerce call before it answers (null: nothing).
    void setCoerceHook(std::function<void()> hook);
    [[nodiscard]] void* mainWindow() const noexcept;
    void openFunctionWizard();
    void closeFunctionWizard();
    // A new top-level window of this class owned by parent; answers its handle.
    void* addTopWindow(const std::string& className, void* parent);
    void clearTopWindows();

    // The host answering callbacks now (null when none lives).
    static ExcelHost* current() noexcept;

    // The callbacks, as the exported C functions hand them over.
    int excel12(int xlfn, int count, void** args, void* result);
    int excel4(int xlfn, void* result, int count, void** args);
    int enumerateTopWindows(int (*visit)(void*, const char*, void*, void*), void* context) const;

private:
    struct State;

    std::unique_ptr<State> state_;
    bool newGeneration_;
    void* library_ = nullptr;
};

} // namespace xlhost
