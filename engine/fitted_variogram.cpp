// Placeholder entries: this method is not built yet, so its code answers as
// an unknown method.
#include "engine/engine.h"

std::int32_t krigingBestFitInterp(DataSet&, char* errorText) noexcept
{
    writeErrorText(errorText, "#ERROR: unknown interpolation method");
    return 1;
}

