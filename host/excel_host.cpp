// The stand-in Excel itself: the add-in's life, the worksheet calls and the
// callbacks that answer the add-in, down to the exported C functions through
// which the add-in finds them.
#include "host/excel_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "host/excel_values.h"
#include "host/host_platform.h"
#include "host/texts.h"
#include "xlkit/excel_types.h"

namespace xlhost {

namespace {

// ---------------------------------------------------------------- calling exports

// An export with NbNumbers doubles followed by NbValues value pointers.
constexpr std::size_t maxNumbers = 8;
// These two limits bound the invoker table, which holds one entry for each pair (numbers, values)
// from (0, 0) to (8, 16), so 9 × 17 = 153 entries; callExport refuses any signature beyond them.
constexpr std::size_t maxValues = 16;
using Invoker = void* (*)(void* function, const double* numbers, void* const* values);

template <std::size_t>
using NumberParameter = double;
template <std::size_t>
using ValueParameter = void*;

// Casts the address to a function that takes sizeof...(D) doubles, then sizeof...(V) pointers, and
// returns a pointer with the kit's calling convention, then spreads the two arrays over its
// parameters; with empty packs an array is never read.
template <std::size_t... D, std::size_t... V>
void* invokeWith(void* function, [[maybe_unused]] const double* numbers, [[maybe_unused]] void* const* values,
                 std::index_sequence<D...>, std::index_sequence<V...>)
{
    using Function = void*(XLKIT_CC*)(NumberParameter<D>..., ValueParameter<V>...);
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

// The one live host: the constructor sets it and the destructor clears it. The exported callbacks
// reach the host through it and fail while it is null.
std::atomic<ExcelHost*> currentHost{nullptr};

} // namespace

// ---------------------------------------------------------------- Registration

std::string Registration::text(std::size_t i) const
{
    // An index past the end, or an argument that is not text, gives an empty string instead of
    // throwing.
    return i < arguments.size() && arguments[i].isText() ? arguments[i].asText() : std::string();
}

// ---------------------------------------------------------------- the host's state

struct ExcelHost::State {
    // A window made by addTopWindow. Its handle, class name and parent are kept so that
    // closeFunctionWizard, clearTopWindows and the destructor can find and destroy it.
    struct Window {
        void* handle;
        std::string className;
        void* parent;
    };

    // The main window is created with the class XLMAIN and no parent, and it lives as long as the
    // state.
    explicit State(std::string version)
        : version(std::move(version)), mainWindow(platform::createTopWindow("XLMAIN", nullptr))
    {
    }
    // Other windows are destroyed first, since the wizard's window has the main window as its
    // parent.
    ~State()
    {
        for (const Window& window : windows)
            platform::destroyTopWindow(window.handle);
        platform::destroyTopWindow(mainWindow);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    const std::string version;  // what GET.WORKSPACE(2) answers

    // Guards every mutable field below it, which the add-in's callbacks and the host's readers
    // share; version and mainWindow are const and are read without it.
    mutable std::mutex lock;
    std::string addInPath;
    std::vector<Registration> registrations;
    // Ids from unregister calls. registration() skips any entry whose id appears here; nothing is
    // ever removed from registrations.
    std::vector<double> unregistered;
    // One entry per message call: the text shown, or nullopt when the bar was cleared.
    std::vector<std::optional<std::string>> statusBar;
    // Each registration takes the next id, counting up from 1001; no id is reused.
    double nextId = 1001;
    Arena handedOut;  // values answered to the add-in, until it frees them
    // Raised by answerText and lowered only when release finds the text in handedOut, so it counts
    // the answered texts that the add-in has not freed.
    std::int64_t nbUnfreed = 0;
    std::int64_t nbWrongGenerationCalls = 0;
    // A nonzero value makes every coerce call return it without coercing; coerceHook, when set,
    // runs first.
    int coerceReturnCode = 0;
    std::function<void()> coerceHook;
    std::vector<Window> windows;  // every top-level window but the main one
    void* const mainWindow;

    template <class Oper>
    int answer(int xlfn, int count, Oper** args, Oper* result, bool throughNewCallback);

    template <class Oper>
    void answerText(Oper* result, std::string_view utf8)
    {
        // The text lives in handedOut, so it stays valid after the call until the add-in frees it.
        result->val.str = Traits<Oper>::text(utf8, handedOut);
        result->xltype = xlkit::typeText;
        ++nbUnfreed;
    }

    template <class Oper>
    void release(const Oper& value)
    {
        // Only texts take storage; the count drops only when handedOut.release reports that it
        // held the text.
        if (typeOf(value) == xlkit::typeText && handedOut.release(value.val.str))
            --nbUnfreed;
    }

    template <class Oper>
    int coerce(const Oper& value, int wanted, Oper* result);
};

template <class Oper>
int ExcelHost::State::coerce(const Oper& value, int wanted, Oper* result)
{
    // Only requests whose mask includes the number type are served. A successful coerce therefore
    // always yields a number or an error.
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
        // Logicals become 1 or 0, and an empty value becomes 0.
        answerNumber(value.val.xbool != 0 ? 1 : 0);
        break;
    case xlkit::typeEmpty:
        answerNumber(0);
        break;
    case xlkit::typeText:
        // Text that numberFrom cannot read as a number becomes the #VALUE error instead of a
        // failed return code.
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
    // Success is returned even when the result holds an error value; the failure is carried in the
    // value, not in the code.
    return xlkit::returnSuccess;
}

template <class Oper>
int ExcelHost::State::answer(int xlfn, int count, Oper** args, Oper* result, bool throughNewCallback)
{
    // The argument shape is checked before any function is dispatched, so the code below may
    // dereference every args[i].
    if (count < 0 || (count > 0 && args == nullptr))
        return xlkit::returnInvalidCount;
    for (int i = 0; i < count; ++i)
        if (args[i] == nullptr)
            return xlkit::returnInvalidValue;
    // Freeing needs no result and releases each argument, all under one lock.
    if (xlfn == xlkit::functionFree) {
        const std::lock_guard guard(lock);
        for (int i = 0; i < count; ++i)
            release(*args[i]);
        return xlkit::returnSuccess;
    }
    if (result == nullptr)
        return xlkit::returnInvalidValue;

    // The hook and the return code are copied under the lock and used after it is released. The
    // hook may therefore call back into the host, for example setCoerceReturnCode, without
    // deadlocking on the non-recursive mutex.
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
        // Coerce needs exactly two arguments, and the second must be an integer holding the mask
        // of wanted types.
        if (count != 2 || typeOf(*args[1]) != xlkit::typeInteger)
            return xlkit::returnInvalidCount;
        return coerce(*args[0], args[1]->val.w, result);
    }

    const std::lock_guard guard(lock);
    switch (xlfn) {
    case xlkit::functionGetWorkspace:
        // Only argument 2 is answered, with the version text; any other argument fails.
        if (count != 1 || typeOf(*args[0]) != xlkit::typeNumber || args[0]->val.num != 2)
            return xlkit::returnFailed;
        answerText(result, version);
        return xlkit::returnSuccess;
    case xlkit::functionGetName:
        answerText(result, addInPath);
        return xlkit::returnSuccess;
    case xlkit::functionGetMainWindow:
        // The handle is masked with the generation's windowMask so that it fits the width of
        // val.w.
        result->val.w = static_cast<decltype(result->val.w)>(reinterpret_cast<std::uintptr_t>(mainWindow) &
                                                             Traits<Oper>::windowMask);
        result->xltype = xlkit::typeInteger;
        return xlkit::returnSuccess;
    // Every argument is stored as read, under a fresh id. Repeated names are kept as separate
    // entries, and registration() prefers the latest.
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
        // The id is recorded without checking it against the registrations, and the answer is TRUE
        // either way.
        unregistered.push_back(args[0]->val.num);
        result->val.xbool = 1;
        result->xltype = xlkit::typeLogical;
        return xlkit::returnSuccess;
    case xlkit::functionMessage:
        // A true first argument requires exactly one more argument, a text, which is logged. Any
        // other first argument logs a cleared bar.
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
    // The major version is the text before the first dot, and a major above 11 selects the new
    // generation. For example 12.0 gives 12 and the new generation; 11.0, or text that numberFrom
    // cannot read, gives the old one.
    const auto major = numberFrom(state_->version.substr(0, state_->version.find('.')));
    newGeneration_ = major.has_value() && *major > 11;
    ExcelHost* none = nullptr;
    // Only one host may exist at a time. A second one throws here, its State is destroyed with the
    // unique_ptr, and currentHost still names the first.
    if (!currentHost.compare_exchange_strong(none, this))
        throw std::logic_error("another ExcelHost is running");
}

ExcelHost::~ExcelHost()
{
    // closeAddIn may throw, for example when xlAutoClose is not exported; the library is then
    // unloaded anyway before the host is unpublished.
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
    library_ = platform::loadLibrary(path);
    {
        const std::lock_guard guard(state_->lock);
        // The path is stored before xlAutoOpen runs, so a name query made by the add-in during its
        // open already gets it.
        state_->addInPath = path;
    }
    callAutoExport("xlAutoOpen");
}

int ExcelHost::callAutoExport(const char* name)
{
    // symbol gives null when no library is loaded, so calling this without an add-in throws here
    // too.
    auto* function = reinterpret_cast<int(XLKIT_CC*)()>(symbol(name));
    if (function == nullptr)
        throw std::runtime_error(std::string("the add-in does not export ") + name);
    return function();
}

void ExcelHost::removeAddIn()
{
    // The order is xlAutoRemove, then xlAutoClose, then unloading.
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
    // Calling this again does nothing, because library_ is reset to null.
    if (library_ != nullptr)
        platform::freeLibrary(library_);
    library_ = nullptr;
}

void* ExcelHost::symbol(const std::string& name) const
{
    return library_ != nullptr ? platform::librarySymbol(library_, name.c_str()) : nullptr;
}

CallResult ExcelHost::call(const std::string& functionName, const std::vector<WorksheetValue>& arguments) const
{
    const auto found = registration(functionName);
    // An unknown or unregistered name yields a #NAME error value, not an exception.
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
    // Trailing $, ! and # markers are dropped. The first remaining code is the return type, Q or
    // P, and each code after it describes one parameter. For example QBQ$ leaves BQ: one double,
    // then one Q value.
    while (!codes.empty() && (codes.back() == '$' || codes.back() == '!' || codes.back() == '#'))
        codes.pop_back();
    if (codes.empty() || (codes[0] != 'Q' && codes[0] != 'P'))
        throw std::invalid_argument("unsupported return type in " + typeText);
    codes.erase(0, 1);
    // Fewer arguments than parameters is allowed; each missing parameter receives a missing value.
    if (arguments.size() > codes.size())
        throw std::invalid_argument("too many arguments for " + procedure);

    void* function = symbol(procedure);
    if (function == nullptr)
        throw std::invalid_argument("the add-in does not export " + procedure);

    // The arena owns the argument values until the call returns.
    Arena arena;
    std::vector<double> numbers;
    std::vector<void*> values;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const WorksheetValue argument = i < arguments.size() ? arguments[i] : WorksheetValue::missing();
        switch (codes[i]) {
        case 'B': {
            // All doubles must come before the value pointers, because the invokers pass the
            // numbers first.
            if (!values.empty())
                throw std::invalid_argument("unsupported signature " + typeText);
            WorksheetValue failure;
            const auto number = numberArgument(argument, failure);
            // An argument that cannot become a number ends the call with its failure value, and
            // the export is never called.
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
    // The row is the count of doubles and the column the count of values; for example 1 double and
    // 2 values select entry 19.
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
    // Unlike callExport, this chooses the layout from the host's generation, not from a return
    // code.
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
    // The search runs from the newest registration back, so a later registration of the same name
    // wins; names match without regard to case.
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
    // The wizard is a window of the class bosa_sdm_XL9 whose parent is the main window, which is
    // the pair that closeFunctionWizard matches.
    addTopWindow("bosa_sdm_XL9", mainWindow());
}

void ExcelHost::closeFunctionWizard()
{
    const std::lock_guard guard(state_->lock);
    // Matching windows are destroyed and removed in the same pass, under the lock.
    std::erase_if(state_->windows, [&](const State::Window& window) {
        const bool wizard = window.className == "bosa_sdm_XL9" && window.parent == state_->mainWindow;
        if (wizard)
            platform::destroyTopWindow(window.handle);
        return wizard;
    });
}

void* ExcelHost::addTopWindow(const std::string& className, void* parent)
{
    const std::lock_guard guard(state_->lock);
    void* handle = platform::createTopWindow(className, parent);
    state_->windows.push_back({handle, className, parent});
    return handle;
}

void ExcelHost::clearTopWindows()
{
    const std::lock_guard guard(state_->lock);
    for (const State::Window& window : state_->windows)
        platform::destroyTopWindow(window.handle);
    state_->windows.clear();
}

int ExcelHost::excel12(int xlfn, int count, void** args, void* result)
{
    // The new-generation callback on an old-generation host is counted as a wrong call and
    // refused.
    if (!newGeneration_) {
        const std::lock_guard guard(state_->lock);
        ++state_->nbWrongGenerationCalls;
        return xlkit::returnInvalidFunction;
    }
    return state_->answer(xlfn, count, reinterpret_cast<Oper12**>(args), static_cast<Oper12*>(result), true);
}

int ExcelHost::excel4(int xlfn, void* result, int count, void** args)
{
    // On a new-generation host, old-generation calls are counted as wrong, except the workspace
    // query and free, but they are still answered.
    if (newGeneration_ && xlfn != xlkit::functionGetWorkspace && xlfn != xlkit::functionFree) {
        const std::lock_guard guard(state_->lock);
        ++state_->nbWrongGenerationCalls;
    }
    return state_->answer(xlfn, count, reinterpret_cast<Oper4**>(args), static_cast<Oper4*>(result), false);
}

int ExcelHost::enumerateTopWindows(int (*visit)(void*, const char*, void*, void*), void* context) const
{
    // The list is copied under the lock and visited without it, so visit may create or close
    // windows. A visit returning 0 stops the walk early, and the result is 1 either way.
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

// Excel's executable exports MdCallBack12; Excel4v and XLCallVer come from
// XLCALL32.DLL. On Linux the host exports all three (and its window list),
// and the kit finds them in the process's global symbols. On Windows the
// executable that links the host exports them, and the host's own
// XLCALL32.DLL hands the old generation's two on to the executable's.
#if defined(_WIN32)
#define XLHOST_EXPORT extern "C" __declspec(dllexport)
#else
#define XLHOST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

XLHOST_EXPORT int XLKIT_CALLBACK_CC MdCallBack12(int xlfn, int count, xlkit::Oper12** args, xlkit::Oper12* result)
{
    xlhost::ExcelHost* host = xlhost::ExcelHost::current();
    // Without a live host, every callback returns the failed code.
    return host != nullptr ? host->excel12(xlfn, count, reinterpret_cast<void**>(args), result)
                           : xlkit::returnFailed;
}

XLHOST_EXPORT int XLKIT_CALLBACK_CC Excel4v(int xlfn, xlkit::Oper4* result, int count, xlkit::Oper4** args)
{
    xlhost::ExcelHost* host = xlhost::ExcelHost::current();
    return host != nullptr ? host->excel4(xlfn, result, count, reinterpret_cast<void**>(args))
                           : xlkit::returnFailed;
}

XLHOST_EXPORT int XLKIT_CALLBACK_CC XLCallVer()
{
    const xlhost::ExcelHost* host = xlhost::ExcelHost::current();
    // Gives one of two fixed values, depending on whether a live host is of the new generation.
    return host != nullptr && host->isNewGeneration() ? 0x0C00 : 0x0500;
}

#if !defined(_WIN32)
XLHOST_EXPORT int xlHostEnumTopWindows(int (*visit)(void*, const char*, void*, void*), void* context)
{
    const xlhost::ExcelHost* host = xlhost::ExcelHost::current();
    // Gives 0 when no host is live.
    return host != nullptr ? host->enumerateTopWindows(visit, context) : 0;
}
#endif
