// The add-in's lifecycle exports, which Excel calls when it opens, removes
// and closes the add-in.
#include <atomic>
#include <exception>
#include <string>

#include "xlkit/excel.h"
#include "xlkit/platform.h"
#include "xlkit/registration.h"
#include "xlkit/temp_memory.h"

namespace {

using namespace xlkit;

// Set by xlAutoRemove, cleared by xlAutoOpen and consumed by xlAutoClose, so the functions are
// unregistered only on a close that follows a removal, not on a plain close.
std::atomic<bool> removalMarked{false};
std::atomic<bool> pathAppended{false};

// The add-in's folder joins PATH once per process (appendToPath also skips a
// folder PATH lists already, which covers a reloaded library).
void appendFolderToPathOnce()
{
    // The exchange reads and sets the mark in one step, so two callers cannot both append the
    // folder.
    if (pathAppended.exchange(true))
        return;
    const std::string folder = platform::moduleFolder();
    if (!folder.empty())
        platform::appendToPath(folder);
}

template <class G>
void showStatus(std::string_view text)
{
    TempMemory memory;
    typename G::Oper show{};
    typename G::Oper message{};
    setLogical<G>(show, true);
    setText<G>(message, text, memory);
    // The call is made as the ExcelCall is built; its answer is not read.
    const ExcelCall<G> call(functionMessage, {&show, &message});
}

template <class G>
void clearStatus()
{
    typename G::Oper show{};
    setLogical<G>(show, false);
    const ExcelCall<G> call(functionMessage, {&show});
}

void reportFailure(const char* where) noexcept
{
    try {
        std::string line = where;
        try {
            // Rethrows the exception being handled to read its message, so reportFailure must be
            // called from within a catch clause; an exception that is not a standard one leaves
            // just the location.
            throw;
        } catch (const std::exception& failure) {
            line += ": ";
            line += failure.what();
        } catch (...) {
        }
        // Anything the text building or the writing throws is swallowed below, so the noexcept
        // holds.
        platform::writeDiagnostic(line);
    } catch (...) {
    }
}

} // namespace

XLKIT_EXPORT int XLKIT_CC xlAutoOpen()
{
    try {
        // A fresh open cancels any earlier removal mark, so a later close without a new removal
        // keeps the registrations.
        removalMarked.store(false);
        if (!bindToExcel())
            return 1;
        appendFolderToPathOnce();
        // withGeneration passes the traits of the bound generation, so the status message and the
        // registrations use the matching callback.
        withGeneration(boundGeneration(), [](auto traits) {
            using G = decltype(traits);
            showStatus<G>("Registering library...");
            ExcelFunctionRegistrationRegistry::instance().registerAll();
            clearStatus<G>();
        });
    } catch (...) {
        reportFailure("xlAutoOpen");
    }
    // Excel gets 1 even when the open failed; the failure shows only in the diagnostics.
    return 1;
}

XLKIT_EXPORT int XLKIT_CC xlAutoRemove()
{
    removalMarked.store(true);
    return 1;
}

XLKIT_EXPORT int XLKIT_CC xlAutoClose()
{
    try {
        // The exchange consumes the mark, so a second close does not unregister again.
        if (removalMarked.exchange(false))
            ExcelFunctionRegistrationRegistry::instance().unregisterAll();
    } catch (...) {
        reportFailure("xlAutoClose");
    }
    // Released only after unregistering, which still needs the callbacks; the scratch memory of
    // every thread goes last.
    releaseExcelBinding();
    TempMemory::releaseAllThreads();
    return 1;
}

XLKIT_EXPORT void XLKIT_CC xlwGenDoc()
{
}
