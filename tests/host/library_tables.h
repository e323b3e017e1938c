// What a built library declares to the system loader, read from its file:
// the names it exports and, for a Windows DLL, the DLLs it imports from, its
// sections and the file its debug link names.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#if !defined(_WIN32)
#include <elf.h>
#endif

namespace hosttest {

struct LibraryTables {
    std::set<std::string> exports;
    std::set<std::string> imports;   // DLL names (Windows only)
    std::set<std::string> sections;  // section names (Windows only)
    std::string debugLink;           // the file of the debug information that .gnu_debuglink names (Windows only)
};

namespace detail {

inline std::string fileContents(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

template <class T>
T readAt(const std::string& image, std::size_t offset)
{
    T value{};
    if (offset <= image.size() && sizeof(T) <= image.size() - offset)
        std::memcpy(&value, image.data() + offset, sizeof(T));
    return value;
}

inline std::string textAt(const std::string& image, std::size_t offset)
{
    return offset < image.size() ? std::string(image.c_str() + offset) : std::string();
}

} // namespace detail

// A PE image (DLL or XLL) of either bitness: its export and import tables.
inline LibraryTables readPeTables(const std::string& path)
{
    using detail::readAt;
    const std::string image = detail::fileContents(path);
    LibraryTables tables;
    const auto pe = readAt<std::uint32_t>(image, 0x3C);
    if (image.compare(0, 2, "MZ") != 0 || readAt<std::uint32_t>(image, pe) != 0x00004550)
        return tables;
    const std::size_t coff = pe + 4;
    const auto nbSections = readAt<std::uint16_t>(image, coff + 2);
    const auto optionalSize = readAt<std::uint16_t>(image, coff + 16);
    const std::size_t optional = coff + 20;
    const bool pe32Plus = readAt<std::uint16_t>(image, optional) == 0x20B;
    const std::size_t directories = optional + (pe32Plus ? 112 : 96);
    const std::size_t sections = optional + optionalSize;
    // The file offset of a relative virtual address.
    const auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
        for (std::size_t i = 0; i < nbSections; ++i) {
            const std::size_t section = sections + 40 * i;
            const auto virtualSize = readAt<std::uint32_t>(image, section + 8);
            const auto address = readAt<std::uint32_t>(image, section + 12);
            const auto rawSize = readAt<std::uint32_t>(image, section + 16);
            const auto raw = readAt<std::uint32_t>(image, section + 20);
            if (rva >= address && rva - address < std::max(virtualSize, rawSize))
                return raw + (rva - address);
        }
        return image.size();
    };

    // Names longer than eight characters (".debug_info", ".gnu_debuglink")
    // stand in the COFF string table, after the symbols, as "/offset".
    const auto stringTable = readAt<std::uint32_t>(image, coff + 8) + 18 * readAt<std::uint32_t>(image, coff + 12);
    for (std::size_t i = 0; i < nbSections; ++i) {
        const std::size_t section = sections + 40 * i;
        std::string name = image.substr(std::min(section, image.size()), 8);
        name = name.substr(0, name.find('\0'));
        if (name.starts_with('/') && readAt<std::uint32_t>(image, coff + 8) != 0)
            name = detail::textAt(image, stringTable + std::strtoul(name.c_str() + 1, nullptr, 10));
        if (name == ".gnu_debuglink")
            tables.debugLink = detail::textAt(image, readAt<std::uint32_t>(image, section + 20));
        tables.sections.insert(name);
    }

    if (const auto exportRva = readAt<std::uint32_t>(image, directories); exportRva != 0) {
        const std::size_t directory = offsetOf(exportRva);
        const auto nbNames = readAt<std::uint32_t>(image, directory + 24);
        const std::size_t names = offsetOf(readAt<std::uint32_t>(image, directory + 32));
        for (std::uint32_t i = 0; i < nbNames; ++i)
            tables.exports.insert(detail::textAt(image, offsetOf(readAt<std::uint32_t>(image, names + 4 * i))));
    }
    if (const auto importRva = readAt<std::uint32_t>(image, directories + 8); importRva != 0) {
        for (std::size_t descriptor = offsetOf(importRva);; descriptor += 20) {
            const auto name = readAt<std::uint32_t>(image, descriptor + 12);
            if (name == 0)
                break;
            tables.imports.insert(detail::textAt(image, offsetOf(name)));
        }
    }
    return tables;
}

#if !defined(_WIN32)
// A 64-bit ELF shared library: the names its dynamic symbol table defines.
inline LibraryTables readElfTables(const std::string& path)
{
    const std::string image = detail::fileContents(path);
    LibraryTables tables;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    if (image.size() < sizeof(Elf64_Ehdr) || header->e_ident[EI_CLASS] != ELFCLASS64)
        return tables;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM)
            continue;
        const auto* symbols = reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        for (std::size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
            const unsigned binding = ELF64_ST_BIND(symbols[k].st_info);
            if (symbols[k].st_shndx != SHN_UNDEF && (binding == STB_GLOBAL || binding == STB_WEAK))
                tables.exports.insert(strings + symbols[k].st_name);
        }
    }
    return tables;
}
#endif

// The tables of a library built for the platform the tests run on.
inline LibraryTables readLibraryTables(const std::string& path)
{
#if defined(_WIN32)
    return readPeTables(path);
#else
    return readElfTables(path);
#endif
}

} // namespace hosttest
