// Whether Excel's function wizard is open: while it is, entry points answer
// TRUE at once and compute nothing.
#pragma once

namespace xlkit {

// True while a top-level window whose class name begins with "bosa_sdm_XL",
// in any case, has Excel's main window as its parent.
[[nodiscard]] bool functionWizardIsOpen();

} // namespace xlkit
