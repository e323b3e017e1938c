// Texts in the stand-in Excel: UTF-8 inside the host, UTF-16 in the new
// generation's values and the ANSI code page in the old one's (Latin-1 here:
// byte b is code point b, on every platform the host runs on, so that both
// builds of an add-in see the same bytes); and the small text helpers the
// host's readers share.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace xlhost {

std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(const char16_t* units, std::size_t length);
std::string utf8ToLatin1(std::string_view text);
std::string latin1ToUtf8(std::string_view bytes);

// Without leading and trailing blanks and tabs.
std::string_view trimmed(std::string_view text);
// ASCII letters compared without their case.
bool equalIgnoringCase(std::string_view a, std::string_view b);
// The number a text holds as Excel reads it (blanks around it and a leading
// '+' allowed); nothing when it holds no finite number.
std::optional<double> numberFrom(std::string_view text);

} // namespace xlhost
