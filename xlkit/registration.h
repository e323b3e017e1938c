// Describing worksheet functions to Excel.
//
// Each function is described once, during static initialisation of the
// add-in, by an object of static lifetime:
//
//     const xlkit::ArgumentDescription interp1dArguments[] = {
//         {"Method", "Interpolation method ...", "B"},
//         {"x0Values", "Function parameter values ", "XLF_OPER"},
//         ...
//     };
//     const xlkit::FunctionRegistration interp1dRegistration(
//         "xlInterp1d", "Interp1d", "1D interpolation function ", "Tavlera 3 interpolation",
//         interp1dArguments, 5, false, true, "", "", false, false, false);
//
// The registry keeps the descriptions until the library is unloaded;
// xlAutoOpen registers every one with Excel, and xlAutoClose unregisters them
// after xlAutoRemove.
#pragma once

#include <string>
#include <vector>

#include "xlkit/excel.h"

namespace xlkit {

// One argument: its name, its help text and its type code ("B" a double by
// value; "XLF_OPER" Excel's value of the bound generation, "Q" or "P").
struct ArgumentDescription {
    const char* name;
    const char* help;
    const char* type;
};

// The kit's symbolic type code for Excel's value of either generation.
inline constexpr const char* operTypeCode = "XLF_OPER";

struct FunctionDescription {
    struct Argument {
        std::string name;
        std::string help;
        std::string type;
    };
    std::string exportedName;  // the exported procedure
    std::string excelName;     // the name typed in worksheet formulas
    std::string description;
    std::string category;
    std::vector<Argument> arguments;
    bool isVolatile = false;
    bool isThreadSafe = false;
    std::string returnType;  // empty: Excel's value, as "XLF_OPER"
    std::string helpTopic;
    bool isAsynchronous = false;
    bool isMacroSheetEquivalent = false;
    bool isClusterSafe = false;
};

class ExcelFunctionRegistrationRegistry {
public:
    static ExcelFunctionRegistrationRegistry& instance();

    void add(FunctionDescription description);
    [[nodiscard]] const std::vector<FunctionDescription>& functions() const noexcept { return functions_; }

    // REGISTER for every function, in the order they were added, through the
    // bound generation; keeps the ids Excel answers.
    void registerAll();
    // UNREGISTER for every id kept.
    void unregisterAll();

    // The type text of a function for a generation: the return type, then one
    // code per argument, "XLF_OPER" replaced by "Q" or "P", then "$" for a
    // thread-safe function on the new generation.
    [[nodiscard]] static std::string registrationTypeText(const FunctionDescription& function, Generation generation);

private:
    ExcelFunctionRegistrationRegistry() = default;

    std::vector<FunctionDescription> functions_;
    std::vector<double> ids_;
};

// Hands one description to the registry when constructed (during static
// initialisation); the argument table has nbArguments entries.
class FunctionRegistration {
public:
    FunctionRegistration(const char* exportedName, const char* excelName, const char* description,
                         const char* category, const ArgumentDescription* arguments, int nbArguments,
                         bool isVolatile, bool isThreadSafe, const char* returnType, const char* helpTopic,
                         bool isAsynchronous, bool isMacroSheetEquivalent, bool isClusterSafe);
};

} // namespace xlkit
