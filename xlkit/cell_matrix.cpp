#include "xlkit/cell_matrix.h"

#include "xlkit/exceptions.h"

namespace xlkit {

double CellValue::numericValue() const
{
    if (kind_ != Kind::number)
        throw XlfGeneralException("non number cell asked to be a number");
    return number_;
}

} // namespace xlkit
