// What the fuzz test and the reproducer scripts share: worksheet calls
// written as one line of text, scripts of such lines, the judgement of an
// answer (a documented message or a result of the promised shape, never a
// number that is not finite), and a watchdog that ends the process when a
// call does not return.
//
// A script line, one command per line; lines starting with '#' are comments:
//   open [VERSION]            a new stand-in Excel ("16.0" unless given) with the add-in loaded
//   call FUNCTION ARG ...     one worksheet call, arguments in worksheet order
//   threads N R ... end       N threads make every call of the block R times at once; each
//                             answer must equal the single-thread answer of the same call
// An argument: n:NUMBER, s:TEXT (percent-encoded), b:1 / b:0, e:CODE, nil (an empty cell),
// miss (left out), or m:ROWS:COLS:CELL|CELL|... (cells row after row, each as above).
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/excel_host.h"

namespace fuzz {

using xlhost::WorksheetValue;

struct Call {
    std::string function;
    std::vector<WorksheetValue> arguments;
};

// One argument as a script token, and back (std::invalid_argument when the
// token is malformed).
std::string token(const WorksheetValue& value);
WorksheetValue parseToken(std::string_view token);
// "call FUNCTION ARG ..." and back.
std::string callLine(const Call& call);
Call parseCallLine(std::string_view line);

struct ScriptStep {
    enum class Kind { open, call, threads } kind = Kind::call;
    std::string version;      // open
    std::vector<Call> calls;  // call: one; threads: the block
    int nbThreads = 0;        // threads
    int nbRounds = 0;         // threads
    int line = 0;             // where the step starts in the file
};
// Throws std::invalid_argument naming the line of a malformed command.
std::vector<ScriptStep> parseScript(std::string_view text);

// The kinds of worksheet arguments: a number Excel converts before the call
// ("B"), a data range, a target range, an optional number.
enum class ArgumentKind { number, data, target, optional };
struct Argument {
    const char* name;
    ArgumentKind kind;
};
struct Signature {
    const char* function;
    std::vector<Argument> arguments;
};
// The eleven worksheet functions with their arguments in worksheet order.
const std::vector<Signature>& signatures();
const Signature* signature(std::string_view function);

// The whole content of a file, as bytes; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The add-in's own messages: "#ERROR: " then a printf format whose only
// conversion is %i, as the engine and the worksheet functions write them.
// test_messages.cpp holds this list to the sources and to README.md.
const std::vector<std::string_view>& errorMessageFormats();
// True when text is format written out with each %i as an integer
// (-?[0-9]+), "%%" as "%" and every other character as it stands.
bool matchesFormat(std::string_view text, std::string_view format);

// A message of the kit's argument conversions: failure, then the name of an
// argument of the kind named, then ending; a message that names no argument
// is failure alone, and only function (when given) answers it.
struct ConversionMessage {
    std::string_view failure;
    std::optional<ArgumentKind> named;
    std::string_view ending;
    std::string_view function;
};
const std::vector<ConversionMessage>& conversionMessages();

// Nothing when the answer is one the add-in may give to this call: a text
// that exactly one of errorMessageFormats() matches, or one of
// conversionMessages() naming an argument of this function of the right
// kind; an error value only where Excel refuses a number argument (or
// GpVariogram's value has no finite number); otherwise a
// result of the shape the call's target arguments promise, whose cells are
// finite numbers or error values. A text describing the fault otherwise.
std::optional<std::string> judge(const Call& call, const std::optional<WorksheetValue>& answer, bool newGeneration);

// A call being watched (see Watchdog).
struct Watched {
    std::chrono::steady_clock::time_point start;
    const Call* call;
    const std::string* context;
};

// Ends the process, after naming the call on stderr, when a watched call runs
// longer than the limit: a call that does not return cannot be stopped from
// outside, and a test that hangs shows no failure.
class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit);
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    class Guard {
    public:
        Guard(Guard&&) = delete;
        ~Guard();

    private:
        friend class Watchdog;
        Guard(Watchdog& owner, std::list<Watched>::iterator it) : owner_(owner), it_(it) {}
        Watchdog& owner_;
        std::list<Watched>::iterator it_;
    };
    // Watches one call from now until the guard goes; context says where the
    // call comes from (kept by reference, like the call).
    [[nodiscard]] Guard watch(const Call& call, const std::string& context);

    [[nodiscard]] std::chrono::milliseconds limit() const noexcept { return limit_; }

private:
    void run();

    std::chrono::milliseconds limit_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::list<Watched> watched_;
    bool stopping_ = false;
    std::thread monitor_;
};

// The per-call limit: TAVLERA_FUZZ_CALL_SECONDS, else the default given.
std::chrono::milliseconds callLimit(double defaultSeconds);

} // namespace fuzz
