/*
 * Maps each worksheet kind onto a "B" number: logicals give 1 or 0, and empty or missing give 0.
 * Failures leave their error in the out-parameter.
 */
#include "host/excel_values.h"

namespace xlhost {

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
        // A text that numberFrom cannot read yields #VALUE! rather than zero.
        if (const auto number = numberFrom(value.asText()))
            return number;
        failure = WorksheetValue::error(xlkit::errorValue);
        return std::nullopt;
    case WorksheetValue::Kind::error:
        failure = value;
        return std::nullopt;
    case WorksheetValue::Kind::array:
        // An array counts by its first element and an empty one as 0, so {5,6} gives 5.
        return value.elements().empty() ? 0.0 : numberArgument(value.elements().front(), failure);
    }
    return std::nullopt;
}

} // namespace xlhost
