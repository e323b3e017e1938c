// The frame of every worksheet entry point.
//
// An entry point converts its arguments, calls its worker and turns the
// worker's result, or whatever the call threw, into the formula's value.
// Written with runEntryPoint, one reads:
//
//     XLKIT_EXPORT xlkit::XlfOperPtr XLKIT_CC xlInterp1d(double Method, xlkit::XlfOperPtr x0Values,
//                                                        xlkit::XlfOperPtr fValues, xlkit::XlfOperPtr x0Star,
//                                                        xlkit::XlfOperPtr SubKriging)
//     {
//         return xlkit::runEntryPoint(freeErrorText, [&] {
//             const xlkit::CellMatrix x0 = xlkit::dataRange(x0Values, "x0Values");
//             const xlkit::CellMatrix f = xlkit::dataRange(fValues, "fValues");
//             const xlkit::NCMatrix star = xlkit::targetRange(x0Star, "x0Star");
//             const xlkit::DoubleOrNothing sub = xlkit::optionalNumber(SubKriging, "SubKriging");
//             return Interp1d(Method, x0, f, star, sub);
//         });
//     }
//
// Each conversion is a statement of its own, so that they run in argument
// order and the first unusable argument decides the failure (the arguments
// of one function call are evaluated in no fixed order).
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string_view>

#include "xlkit/cell_matrix.h"
#include "xlkit/excel.h"
#include "xlkit/exceptions.h"
#include "xlkit/function_wizard.h"
#include "xlkit/platform.h"
#include "xlkit/temp_memory.h"
#include "xlkit/xlf_oper.h"

namespace xlkit {

// ---------------------------------------------------------------- argument kinds

// A data range: the cells as they are.
inline CellMatrix dataRange(const void* value, std::string_view name)
{
    return toCellMatrix(value, name);
}

// A target range: every cell a number.
inline NCMatrix targetRange(const void* value, std::string_view name)
{
    return toNCMatrix(value, name);
}

// An optional number: nothing, or one number.
inline DoubleOrNothing optionalNumber(const void* value, std::string_view name)
{
    const CellMatrix cells = toCellMatrix(value, name);
    return toDoubleOrNothing(cells, name);
}

// A number argument taken as an integer: truncated toward zero; a value beyond
// the 32-bit signed range gives the nearest end of that range, NaN gives 0.
[[nodiscard]] std::int32_t integerArgument(double number) noexcept;

// ---------------------------------------------------------------- failure values

// The formula's value for a failure message: the text in scratch memory, or
// #VALUE! when even that cannot be built. Never throws.
[[nodiscard]] XlfOperPtr failureText(const char* text) noexcept;
// Excel's error value #VALUE! (code 15). Never throws.
[[nodiscard]] XlfOperPtr failureValue() noexcept;

// ---------------------------------------------------------------- the frame

// The formula's value when the heap refuses a block anywhere in a call: the
// add-in's message for a lack of memory, not the runtime library's text.
inline constexpr const char* outOfMemoryMessage = "#ERROR: out of memory";

// Runs one call of an entry point. worker() converts the arguments, calls the
// worker and returns its CellMatrix or double; releaseText(char*) releases a
// writable text buffer that the add-in threw, once its text is copied. In
// order:
// 1. enters the thread's scratch-memory scope;
// 2. while Excel's function wizard is open, answers TRUE without calling worker;
// 3. returns worker()'s result as an Excel value built in scratch memory.
// Whatever is thrown leaves the scope first; then, the first matching clause:
// XlfException: null (no value); std::bad_alloc: outOfMemoryMessage; any
// other standard exception: its message; a thrown character string: that
// text (a writable buffer is released with releaseText after it was copied);
// anything else: #VALUE!. A call before the add-in is open answers null.
template <class ReleaseText, class Worker>
XlfOperPtr runEntryPoint(ReleaseText releaseText, Worker&& worker) noexcept
{
    if (boundGeneration() == Generation::none)
        return nullptr;
    try {
        const TempMemoryScope scope;
        if (functionWizardIsOpen())
            return XlfOper(true).get();
        return XlfOper(worker()).get();
    } catch (const XlfException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return failureText(outOfMemoryMessage);
    } catch (const std::exception& failure) {
        return failureText(failure.what());
    } catch (char* text) {
        const XlfOperPtr value = failureText(text);
        releaseText(text);
        return value;
    } catch (const char* text) {
        return failureText(text);
    } catch (...) {
        return failureValue();
    }
}

} // namespace xlkit
