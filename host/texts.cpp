/*
 * Converts text between the host's UTF-8, UTF-16 and Latin-1, and holds the parsing helpers the
 * readers share. UTF-8 is first decoded to code points, which the encoders then write out again.
 * Malformed input never throws: it turns into U+FFFD, or into '?' where Latin-1 has no byte for a
 * code point.
 */
#include "host/texts.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace xlhost {

namespace {

std::u32string decodeUtf8(std::string_view text)
{
    std::u32string code;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: C3 A9 reads as length 2 and point 0x03, then
        // (0x03 << 6) | 0x29 = 0xE9. A lead byte of no known form, a stray continuation byte or a
        // sequence cut off by the end yields U+FFFD, and the scan moves on by one byte.
        int length = byte < 0x80 ? 1 : (byte >> 5) == 6 ? 2 : (byte >> 4) == 14 ? 3 : (byte >> 3) == 30 ? 4 : 0;
        char32_t point = length == 1 ? byte : length == 2 ? byte & 0x1F : length == 3 ? byte & 0x0F : byte & 0x07;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next >> 6) == 2;
            point = (point << 6) | (next & 0x3F);
        }
        code.push_back(valid ? point : U'\uFFFD');
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return code;
}

void appendUtf8(std::string& text, char32_t point)
{
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | (point >> 6));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (point >> 18));
        text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

} // namespace

std::u16string utf8ToUtf16(std::string_view text)
{
    std::u16string units;
    for (char32_t point : decodeUtf8(text)) {
        if (point >= 0x10000) {
            // Above 0xFFFF a surrogate pair: U+1F600 less 0x10000 is 0xF600, giving 0xD800 + 0x3D
            // = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
            point -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(point));
        }
    }
    return units;
}

std::string utf16ToUtf8(const char16_t* units, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        char32_t point = units[i];
        // Only a high surrogate directly followed by a low one is combined; any other unit, an
        // unpaired surrogate included, is written as a code point of its own.
        if (point >= 0xD800 && point < 0xDC00 && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000)
            point = 0x10000 + ((point - 0xD800) << 10) + (units[++i] - 0xDC00);
        appendUtf8(text, point);
    }
    return text;
}

// The stand-in ANSI code page is Latin-1: byte b is code point b.
std::string utf8ToLatin1(std::string_view text)
{
    std::string bytes;
    for (const char32_t point : decodeUtf8(text))
        bytes += point <= 0xFF ? static_cast<char>(point) : '?';
    return bytes;
}

std::string latin1ToUtf8(std::string_view bytes)
{
    // Each byte is cast to unsigned char so that a byte such as 0xE9 becomes code point 0xE9 and
    // is not sign-extended into a huge value.
    std::string text;
    for (const char byte : bytes)
        appendUtf8(text, static_cast<unsigned char>(byte));
    return text;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::optional<double> numberFrom(std::string_view text)
{
    text = trimmed(text);
    // std::from_chars accepts neither blanks nor a leading '+', hence trimming and dropping it. It
    // does accept inf and nan, which isfinite then refuses, and text left over, as in 1.5x, is
    // refused too.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return std::nullopt;
    return number;
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

} // namespace xlhost
