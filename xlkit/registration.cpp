/*
 * Collects worksheet-function descriptions into one process-wide registry and hands them to Excel.
 * FunctionRegistration objects turn their C-string arguments into FunctionDescription values and
 * add them to the registry. registerAll then fetches the add-in's file name, calls REGISTER once
 * per description through the bound generation, and keeps each id Excel returns. unregisterAll
 * sends UNREGISTER for those ids and forgets them. Neither pass calls Excel when no generation is
 * bound.
 */
#include "xlkit/registration.h"

#include <string_view>
#include <utility>

#include "xlkit/platform.h"
#include "xlkit/temp_memory.h"

namespace xlkit {

namespace {

// Excel takes at most 255 characters in each text of a registration.
constexpr std::size_t maxRegistrationText = 255;

// A 300-character description reaches Excel as its first 255 characters, with one diagnostic
// written.
std::string_view registrationText(std::string_view text)
{
    if (text.size() <= maxRegistrationText)
        return text;
    platform::writeDiagnostic("Registration text truncated to 255 characters");
    return text.substr(0, maxRegistrationText);
}

// Joins the names with commas and no spaces: arguments x and y give "x,y", and no arguments give
// the empty text.
std::string joinedArgumentNames(const FunctionDescription& function)
{
    std::string names;
    for (const auto& argument : function.arguments) {
        if (!names.empty())
            names += ',';
        names += argument.name;
    }
    return names;
}

// REGISTER for one function; true with its id when Excel accepted it.
template <class G>
bool registerFunction(const FunctionDescription& function, const typename G::Oper& fileName, double& id)
{
    using Oper = typename G::Oper;
    // The texts are built in this local arena, so they stay valid through the REGISTER call and
    // are released when the function returns.
    TempMemory memory;
    // There are ten fixed values, then one help text per argument, so a function with 3 arguments
    // sends 13 values.
    std::vector<Oper> values(10 + function.arguments.size());
    const auto text = [&](std::size_t index, std::string_view content) {
        setText<G>(values[index], registrationText(content), memory);
    };
    values[0] = fileName;
    text(1, function.exportedName);
    text(2, ExcelFunctionRegistrationRegistry::registrationTypeText(function, G::generation));
    text(3, function.excelName);
    text(4, joinedArgumentNames(function));
    setNumber<G>(values[5], 1);  // a worksheet function
    text(6, function.category);
    text(7, "");  // no shortcut
    text(8, function.helpTopic);
    text(9, function.description);
    for (std::size_t i = 0; i < function.arguments.size(); ++i)
        text(10 + i, function.arguments[i].help);

    std::vector<Oper*> args;
    for (Oper& value : values)
        args.push_back(&value);
    // Excel receives the values by pointer, and their count is the argument count.
    const ExcelCall<G> call(functionRegister, static_cast<int>(args.size()), args.data());
    // Only a number result counts as acceptance, and that number is the id UNREGISTER needs later.
    if (!call.succeeded() || typeOf<G>(call.result()) != typeNumber) {
        platform::writeDiagnostic("Could not register " + function.excelName);
        return false;
    }
    id = call.result().val.num;
    return true;
}

} // namespace

ExcelFunctionRegistrationRegistry& ExcelFunctionRegistrationRegistry::instance()
{
    static ExcelFunctionRegistrationRegistry registry;
    return registry;
}

void ExcelFunctionRegistrationRegistry::add(FunctionDescription description)
{
    functions_.push_back(std::move(description));
}

std::string ExcelFunctionRegistrationRegistry::registrationTypeText(const FunctionDescription& function, Generation generation)
{
    const std::string oper = generation == Generation::excel12 ? Excel12::operTypeCode : Excel4::operTypeCode;
    // An empty type and the kit's symbolic code both become the generation's own code; any other
    // code passes as written. For example, an empty return type with argument types "B" and
    // "XLF_OPER", thread-safe on excel12, gives Excel12's code, "B", Excel12's code again, then
    // "$".
    const auto code = [&](const std::string& type) { return type.empty() || type == operTypeCode ? oper : type; };
    std::string text = code(function.returnType);
    for (const auto& argument : function.arguments)
        text += code(argument.type);
    if (function.isThreadSafe && generation == Generation::excel12)
        text += '$';
    return text;
}

void ExcelFunctionRegistrationRegistry::registerAll()
{
    // Cleared first so that a second pass keeps no ids from the first; when nothing is bound, the
    // registry ends with none.
    ids_.clear();
    const Generation generation = boundGeneration();
    if (generation == Generation::none)
        return;
    withGeneration(generation, [&](auto traits) {
        using G = decltype(traits);
        // The file name is the first value of every REGISTER call, so it is fetched once and kept
        // alive across the whole loop.
        const ExcelCall<G> fileName(functionGetName, {});
        if (!fileName.succeeded() || typeOf<G>(fileName.result()) != typeText) {
            platform::writeDiagnostic("Could not get the add-in's file name");
            return;
        }
        for (const FunctionDescription& function : functions_) {
            double id = 0;
            // A function Excel refuses adds no id, so ids_ need not line up with functions_ by
            // position.
            if (registerFunction<G>(function, fileName.result(), id))
                ids_.push_back(id);
        }
    });
}

void ExcelFunctionRegistrationRegistry::unregisterAll()
{
    const Generation generation = boundGeneration();
    if (generation != Generation::none) {
        withGeneration(generation, [&](auto traits) {
            using G = decltype(traits);
            for (const double id : ids_) {
                typename G::Oper value{};
                setNumber<G>(value, id);
                const ExcelCall<G> call(functionUnregister, {&value});
                if (!call.succeeded())
                    platform::writeDiagnostic("Could not unregister a function");
            }
        });
    }
    // Ids are forgotten even when no generation is bound and no UNREGISTER was sent.
    ids_.clear();
}

FunctionRegistration::FunctionRegistration(const char* exportedName, const char* excelName, const char* description,
                                           const char* category, const ArgumentDescription* arguments,
                                           int nbArguments, bool isVolatile, bool isThreadSafe,
                                           const char* returnType, const char* helpTopic, bool isAsynchronous,
                                           bool isMacroSheetEquivalent, bool isClusterSafe)
{
    // A null pointer becomes the empty text, so every field holds a string.
    const auto text = [](const char* content) { return std::string(content != nullptr ? content : ""); };
    FunctionDescription function;
    function.exportedName = text(exportedName);
    function.excelName = text(excelName);
    function.description = text(description);
    function.category = text(category);
    // Reads exactly nbArguments entries of the table; a count of zero or less gives no arguments.
    for (int i = 0; i < nbArguments; ++i)
        function.arguments.push_back({text(arguments[i].name), text(arguments[i].help), text(arguments[i].type)});
    function.isVolatile = isVolatile;
    function.isThreadSafe = isThreadSafe;
    function.returnType = text(returnType);
    function.helpTopic = text(helpTopic);
    function.isAsynchronous = isAsynchronous;
    function.isMacroSheetEquivalent = isMacroSheetEquivalent;
    function.isClusterSafe = isClusterSafe;
    ExcelFunctionRegistrationRegistry::instance().add(std::move(function));
}

} // namespace xlkit
