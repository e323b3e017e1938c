/*
 * Binds the add-in to Excel's callbacks and makes calls through them. bindToExcel looks up both
 * callbacks, asks Excel's major version through GET.WORKSPACE(2), and picks Excel12 for versions
 * above 11, otherwise Excel4. It stores the pointers and the generation in atomics that every call
 * reads. Excel12::call and Excel4::call answer returnFailed once releaseExcelBinding has cleared
 * the pointers. makeText and readText convert between std::string and Excel's counted texts: the
 * length in the first character, then one character per byte.
 */
#include "xlkit/excel.h"

#include <atomic>
#include <string>

#include "xlkit/platform.h"

namespace xlkit {

namespace {

std::atomic<MdCallBack12Function> callBack12{nullptr};
std::atomic<Excel4vFunction> callBack4{nullptr};
// Stored last with release order, so a thread that acquires a bound generation also sees the
// callbacks stored before it.
std::atomic<Generation> generation{Generation::none};

// The leading whole number of a version text such as "16.0"; 0 when there is none.
int leadingNumber(std::string_view text)
{
    int number = 0;
    std::size_t i = 0;
    // Skips leading spaces only.
    while (i < text.size() && text[i] == ' ')
        ++i;
    // Stops at the first non-digit, so "16.0" gives 16; the bound below 100000 keeps the int from
    // overflowing on a long run of digits.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && number < 100000; ++i)
        number = number * 10 + (text[i] - '0');
    return number;
}

// GET.WORKSPACE(2) through the callbacks of generation G.
template <class G>
int askMajorVersion()
{
    typename G::Oper two{};
    setNumber<G>(two, 2);
    const ExcelCall<G> call(functionGetWorkspace, {&two});
    // A failed call or an answer that is not text gives 0, which selects Excel4 below.
    if (!call.succeeded() || typeOf<G>(call.result()) != typeText)
        return 0;
    return leadingNumber(readText<G>(call.result()));
}

} // namespace

Generation boundGeneration() noexcept
{
    return generation.load(std::memory_order_acquire);
}

bool bindToExcel()
{
    // Clears any earlier binding first, so a failed bind leaves none behind.
    releaseExcelBinding();
    auto* found12 = reinterpret_cast<MdCallBack12Function>(platform::findExcelCallback("MdCallBack12"));
    auto* found4 = reinterpret_cast<Excel4vFunction>(platform::findExcelCallback("Excel4v"));
    callBack12.store(found12, std::memory_order_release);
    callBack4.store(found4, std::memory_order_release);

    // Every Excel answers through the old callback; one that offers only the
    // new one is of version 12 or later.
    int version = 0;
    // The old callback is asked first when present; the new one is asked only when the old one is
    // missing.
    if (found4 != nullptr)
        version = askMajorVersion<Excel4>();
    else if (found12 != nullptr)
        version = askMajorVersion<Excel12>();

    // For example, version 16 gives excel12, while 0 (no usable answer) gives excel4.
    const Generation chosen = version > 11 ? Generation::excel12 : Generation::excel4;
    // The chosen generation's callback must exist, or every call would fail, so the bind is
    // undone.
    if ((chosen == Generation::excel12 && found12 == nullptr) || (chosen == Generation::excel4 && found4 == nullptr)) {
        platform::writeDiagnostic("Excel's callbacks were not found");
        releaseExcelBinding();
        return false;
    }
    generation.store(chosen, std::memory_order_release);
    return true;
}

void releaseExcelBinding() noexcept
{
    generation.store(Generation::none, std::memory_order_release);
    callBack12.store(nullptr, std::memory_order_release);
    callBack4.store(nullptr, std::memory_order_release);
}

int Excel12::call(int xlfn, Oper* result, int count, Oper** args) noexcept
{
    const MdCallBack12Function callBack = callBack12.load(std::memory_order_acquire);
    if (callBack == nullptr)
        return returnFailed;
    // The new callback takes the count and arguments before the result, the old one the result
    // first.
    return callBack(xlfn, count, args, result);
}

int Excel4::call(int xlfn, Oper* result, int count, Oper** args) noexcept
{
    const Excel4vFunction callBack = callBack4.load(std::memory_order_acquire);
    if (callBack == nullptr)
        return returnFailed;
    return callBack(xlfn, result, count, args);
}

// ---------------------------------------------------------------- texts

template <class G>
typename G::Char* makeText(std::string_view text, TempMemory& memory)
{
    using Char = typename G::Char;
    std::size_t length = text.size();
    if (length > G::maxTextLength) {
        length = G::maxTextLength;
        // Texts longer than G::maxTextLength are cut to that length and noted in the diagnostics.
        platform::writeDiagnostic(G::truncationDiagnostic);
    }
    // The count first, then byte b of the text as character b.
    Char* characters = memory.allocateArray<Char>(length + 1);
    characters[0] = static_cast<Char>(length);
    for (std::size_t i = 0; i < length; ++i)
        characters[i + 1] = static_cast<Char>(static_cast<unsigned char>(text[i]));
    return characters;
}

template Xchar* makeText<Excel12>(std::string_view text, TempMemory& memory);
template char* makeText<Excel4>(std::string_view text, TempMemory& memory);

template <>
std::string readText<Excel12>(const Oper12& value)
{
    const Xchar* characters = value.val.str;
    if (characters == nullptr)
        return {};
    const std::size_t length = characters[0];
    // Characters above 0xFF have no single byte and stay '?'.
    std::string text(length, '?');
    for (std::size_t i = 0; i < length; ++i)
        if (characters[i + 1] <= 0xFF)
            text[i] = static_cast<char>(static_cast<unsigned char>(characters[i + 1]));
    return text;
}

template <>
std::string readText<Excel4>(const Oper4& value)
{
    const char* bytes = value.val.str;
    if (bytes == nullptr)
        return {};
    // The count byte is read as unsigned, so texts of up to 255 bytes come through.
    return std::string(bytes + 1, static_cast<unsigned char>(bytes[0]));
}

} // namespace xlkit
