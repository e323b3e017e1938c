// Excel's values of both generations as the stand-in Excel builds and reads
// them: storage for the values it hands over, what differs between the
// generations (texts, the shape of an array), and the conversions from and to
// WorksheetValue.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/excel_host.h"
#include "host/texts.h"
#include "xlkit/excel_types.h"

namespace xlhost {

using xlkit::Oper12;
using xlkit::Oper4;

// Storage for values the host builds; released all at once.
class Arena {
public:
    // Hands out n value-initialized objects of T in one fresh block. The block is one T larger
    // than needed, so even n = 0 yields a distinct, non-null pointer. The block lives until the
    // arena dies or release is given that same pointer.
    template <class T>
    T* array(std::size_t n)
    {
        blocks_.push_back(std::make_unique<std::byte[]>(n * sizeof(T) + sizeof(T)));
        T* first = reinterpret_cast<T*>(blocks_.back().get());
        for (std::size_t i = 0; i < n; ++i)
            new (first + i) T();
        return first;
    }
    // Frees one block handed out; false when it is none of this arena's.
    bool release(const void* block)
    {
        // Only a block's first address matches, so a pointer into the middle of a block, or one
        // from elsewhere, frees nothing and answers false.
        return std::erase_if(blocks_, [&](const auto& owned) { return owned.get() == block; }) != 0;
    }

private:
    // Each block is owned separately, so growing this vector never moves storage already handed
    // out.
    std::vector<std::unique_ptr<std::byte[]>> blocks_;
};

template <class Oper>
struct Traits;

template <>
struct Traits<Oper12> {
    static constexpr std::size_t maxText = 32767;
    static constexpr std::uint64_t windowMask = 0xFFFFFFFFu;
    // Builds a counted UTF-16 text: the first unit holds the length and no terminator follows, so
    // "abc" becomes 3, a, b, c. Longer texts are cut to maxText units.
    static xlkit::Xchar* text(std::string_view utf8, Arena& arena)
    {
        std::u16string units = utf8ToUtf16(utf8);
        units.resize(std::min(units.size(), maxText));
        auto* characters = arena.array<xlkit::Xchar>(units.size() + 1);
        characters[0] = static_cast<xlkit::Xchar>(units.size());
        std::copy(units.begin(), units.end(), characters + 1);
        return characters;
    }
    static std::string readText(const Oper12& value)
    {
        // A null text pointer reads as an empty text rather than failing.
        return value.val.str == nullptr ? std::string() : utf16ToUtf8(value.val.str + 1, value.val.str[0]);
    }
    static void setShape(Oper12& value, std::size_t rows, std::size_t columns)
    {
        // Row and column counts are narrowed to this generation's own field types.
        value.val.array.rows = static_cast<xlkit::Row12>(rows);
        value.val.array.columns = static_cast<xlkit::Column12>(columns);
    }
};

template <>
struct Traits<Oper4> {
    static constexpr std::size_t maxText = 255;
    static constexpr std::uint64_t windowMask = 0xFFFFu;
    // Builds a counted Latin-1 text whose length sits in its first byte. Capping at 255 keeps that
    // count within one byte, so a 300-byte text keeps its first 255.
    static char* text(std::string_view utf8, Arena& arena)
    {
        std::string bytes = utf8ToLatin1(utf8);
        bytes.resize(std::min(bytes.size(), maxText));
        char* characters = arena.array<char>(bytes.size() + 1);
        characters[0] = static_cast<char>(static_cast<unsigned char>(bytes.size()));
        std::memcpy(characters + 1, bytes.data(), bytes.size());
        return characters;
    }
    static std::string readText(const Oper4& value)
    {
        // The length byte is read as unsigned so counts from 128 to 255 do not turn negative.
        return value.val.str == nullptr
                   ? std::string()
                   : latin1ToUtf8(std::string_view(value.val.str + 1, static_cast<unsigned char>(value.val.str[0])));
    }
    static void setShape(Oper4& value, std::size_t rows, std::size_t columns)
    {
        value.val.array.rows = static_cast<xlkit::Word>(rows);
        value.val.array.columns = static_cast<xlkit::Word>(columns);
    }
};

template <class Oper>
unsigned typeOf(const Oper& value)
{
    // Strips the flag bits from xltype so a value marked with them still matches its base type in
    // the switches below.
    return static_cast<unsigned>(value.xltype) & ~xlkit::typeFlags;
}

// Writes value into target. Texts and arrays point into storage taken from arena, so target must
// not outlive it.
template <class Oper>
void fill(Oper& target, const WorksheetValue& value, Arena& arena)
{
    using Kind = WorksheetValue::Kind;
    switch (value.kind()) {
    case Kind::number:
        target.val.num = value.asNumber();
        target.xltype = xlkit::typeNumber;
        break;
    case Kind::text:
        target.val.str = Traits<Oper>::text(value.asText(), arena);
        target.xltype = xlkit::typeText;
        break;
    case Kind::logical:
        target.val.xbool = value.asLogical() ? 1 : 0;
        target.xltype = xlkit::typeLogical;
        break;
    case Kind::error:
        target.val.err = static_cast<decltype(target.val.err)>(value.errorCode());
        target.xltype = xlkit::typeError;
        break;
    case Kind::empty:
        target.xltype = xlkit::typeEmpty;
        break;
    case Kind::missing:
        target.xltype = xlkit::typeMissing;
        break;
    case Kind::array: {
        // Elements are filled recursively in the same row-after-row order, so a 2 by 3 array takes
        // six consecutive elements.
        Oper* elements = arena.array<Oper>(value.elements().size());
        for (std::size_t i = 0; i < value.elements().size(); ++i)
            fill(elements[i], value.elements()[i], arena);
        target.val.array.lparray = elements;
        Traits<Oper>::setShape(target, value.nbRows(), value.nbColumns());
        target.xltype = xlkit::typeArray;
        break;
    }
    }
}

// Reads a value back into a WorksheetValue, the reverse of fill. An integer value reads as a
// number, and any other unknown type throws std::runtime_error naming the raw xltype.
template <class Oper>
WorksheetValue readValue(const Oper& value)
{
    switch (typeOf(value)) {
    case xlkit::typeNumber:
        return WorksheetValue::number(value.val.num);
    case xlkit::typeText:
        return WorksheetValue::text(Traits<Oper>::readText(value));
    case xlkit::typeLogical:
        return WorksheetValue::logical(value.val.xbool != 0);
    case xlkit::typeError:
        return WorksheetValue::error(value.val.err);
    case xlkit::typeEmpty:
        return WorksheetValue::empty();
    case xlkit::typeMissing:
        return WorksheetValue::missing();
    case xlkit::typeInteger:
        return WorksheetValue::number(value.val.w);
    case xlkit::typeArray: {
        // An array yields rows times columns elements read in order from lparray, each converted
        // recursively.
        const auto rows = static_cast<std::size_t>(value.val.array.rows);
        const auto columns = static_cast<std::size_t>(value.val.array.columns);
        std::vector<WorksheetValue> elements;
        elements.reserve(rows * columns);
        for (std::size_t i = 0; i < rows * columns; ++i)
            elements.push_back(readValue(value.val.array.lparray[i]));
        return WorksheetValue::array(rows, columns, std::move(elements));
    }
    default:
        throw std::runtime_error("the add-in answered a value of type " + std::to_string(value.xltype));
    }
}

// Pairs each error code with the name Excel shows for it.
inline constexpr std::pair<int, const char*> errorNames[] = {
    {xlkit::errorNull, "#NULL!"}, {xlkit::errorDiv0, "#DIV/0!"}, {xlkit::errorValue, "#VALUE!"},
    {xlkit::errorRef, "#REF!"},   {xlkit::errorName, "#NAME?"},  {xlkit::errorNum, "#NUM!"},
    {xlkit::errorNa, "#N/A"},     {xlkit::errorGettingData, "#GETTING_DATA"},
};

// The number Excel hands a "B" argument, or the error value it shows instead
// of calling the function.
std::optional<double> numberArgument(const WorksheetValue& value, WorksheetValue& failure);

} // namespace xlhost
