/*
 * Provides the helpers behind runEntryPoint: clamping a numeric argument into a 32-bit integer,
 * and building a call's failure value (a message text, or #VALUE!) with fallbacks, so neither of
 * these throws.
 */
#include "xlkit/entry_point.h"

#include <cmath>
#include <limits>

namespace xlkit {

namespace {

// #VALUE! for when scratch memory itself fails: never written, only read by Excel.
template <class G>
XlfOperPtr staticValueError() noexcept
{
    // Built once per generation by a function-local static, outside scratch memory, so it is still
    // available when scratch memory fails.
    static typename G::Oper value = [] {
        typename G::Oper error{};
        setError<G>(error, errorValue);
        return error;
    }();
    return &value;
}

} // namespace

std::int32_t integerArgument(double number) noexcept
{
    // NaN compares false against both limits, so without this check it would reach the cast, which
    // is undefined for NaN.
    if (std::isnan(number))
        return 0;
    if (number >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    if (number <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    // Truncates toward zero: -2.7 gives -2, while 3e9 is caught above and gives 2147483647.
    return static_cast<std::int32_t>(number);
}

XlfOperPtr failureText(const char* text) noexcept
{
    try {
        // A null text gives the empty text.
        return XlfOper(std::string_view(text != nullptr ? text : "")).get();
    } catch (...) {
        return failureValue();
    }
}

XlfOperPtr failureValue() noexcept
{
    try {
        return XlfOper::error(errorValue).get();
    } catch (...) {
    }
    // With no bound generation nullptr is returned, the same answer runEntryPoint gives before the
    // add-in is open.
    switch (boundGeneration()) {
    case Generation::excel12:
        return staticValueError<Excel12>();
    case Generation::excel4:
        return staticValueError<Excel4>();
    case Generation::none:
        break;
    }
    return nullptr;
}

} // namespace xlkit
