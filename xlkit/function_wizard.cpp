/*
 * Tells whether Excel's function wizard is open. It asks Excel, through the bound generation's
 * callback, for its main window handle. It then walks the top-level windows for one whose parent
 * has that handle and whose class name begins with "bosa_sdm_XL". With no generation bound, or no
 * handle, the answer is false without any walk.
 */
#include "xlkit/function_wizard.h"

#include <cstdint>
#include <string_view>

#include "xlkit/excel.h"
#include "xlkit/platform.h"

namespace xlkit {

namespace {

bool beginsWithIgnoringCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        // Lowers only ASCII A–Z; other bytes, including Latin-1 letters, must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

// Excel's main window as Excel reports it (function 16392): the low bits of
// the handle that fit the generation's integer; 0 when Excel answers none.
template <class G>
std::uint64_t mainWindow()
{
    const ExcelCall<G> call(functionGetMainWindow, {});
    if (!call.succeeded())
        return 0;
    const auto& answer = call.result();
    if (typeOf<G>(answer) == typeInteger)
        return static_cast<std::uint64_t>(static_cast<unsigned int>(G::integer(answer))) & G::windowHandleMask;
    // Negative numbers give 0, as converting a negative double to an unsigned type is undefined.
    if (typeOf<G>(answer) == typeNumber && answer.val.num >= 0)
        return static_cast<std::uint64_t>(answer.val.num) & G::windowHandleMask;
    return 0;
}

} // namespace

bool functionWizardIsOpen()
{
    const Generation generation = boundGeneration();
    if (generation == Generation::none)
        return false;
    struct Search {
        std::uint64_t mainWindow;
        std::uint64_t mask;
        bool found;
    } search{};
    withGeneration(generation, [&](auto traits) {
        using G = decltype(traits);
        search.mainWindow = mainWindow<G>();
        search.mask = G::windowHandleMask;
    });
    if (search.mainWindow == 0)
        return false;
    platform::enumerateTopWindows(
        [](void*, const char* className, void* parent, void* context) {
            auto& search = *static_cast<Search*>(context);
            // The parent is cut with the same mask as Excel's answer, so in the old generation a
            // parent 0x10000ABCD matches a reported 0xABCD.
            const auto parentHandle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(parent));
            if (parent != nullptr && (parentHandle & search.mask) == search.mainWindow &&
                beginsWithIgnoringCase(className, "bosa_sdm_XL")) {
                search.found = true;
                // Returning false stops the walk; found stays false from search{} when no window
                // matches.
                return false;
            }
            return true;
        },
        &search);
    return search.found;
}

} // namespace xlkit
