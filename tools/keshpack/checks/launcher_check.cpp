/*
 * Decides whether a file's first bytes are a launcher. ReadPeKind and FindCoffHeader locate the PE
 * headers, then the machine, the optional-header magic, the DLL flag and the subsystem are tested
 * in that order. The first test that fails gives the message. A file that is no PE image at all is
 * described by its recognised kind instead.
 */
#include "tools/keshpack/checks/launcher_check.h"

#include <cstdio>

#include "common/byte_cursor.h"
#include "common/pe_layout.h"
#include "tools/keshpack/checks/file_kind.h"
#include "tools/keshpack/pe/pe_exports.h"
#include "tools/keshpack/pe/pe_headers.h"

namespace kesh::keshpack {

namespace {

constexpr uint16_t kSubsystemGui = 2;
constexpr uint16_t kSubsystemConsole = 3;
// The Subsystem field's offset within the PE32 optional header, which begins right after the COFF
// header at coff.
constexpr size_t kOptionalSubsystem = 68;
const char kCutShort[] = "is a damaged Windows program: its headers are cut short";

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

std::string NotAProgram(const uint8_t* data, size_t size) {
    const std::string kind = RecognisedFileKind(data, size);
    // Kinds starting "a Windows p" come from the table's MZ entry. They fall through, so an MZ
    // file without a readable PE header gets the more exact MZ message.
    if (!kind.empty() && kind.compare(0, 11, "a Windows p") != 0) return "is " + kind + ", not a Windows program";
    if (size >= 2 && data[0] == 'M' && data[1] == 'Z') {
        return "is not a Windows program: it starts with \"MZ\" but has no readable PE header (a DOS program, or a "
               "damaged file)";
    }
    return "is not a Windows program (it does not start with \"MZ\")";
}

}  // namespace

std::string LauncherFault(const uint8_t* data, size_t size) {
    PeKind kind;
    size_t coff = 0;
    uint16_t subsystem = 0;
    const PeResult read = ReadPeKind(data, size, kind);
    if (read == PeResult::NotAnImage || !FindCoffHeader(data, size, coff)) return NotAProgram(data, size);
    if (read != PeResult::Ok) return kCutShort;
    // The field is read here but its result is checked only after the machine and DLL tests. A
    // cut-short 64-bit image or DLL is therefore still named as such.
    const bool subsystemRead = LoadU16At(data, size, coff + pe::kCoffHeaderSize + kOptionalSubsystem, subsystem);
    if (kind.machine != kMachineI386 || kind.optionalMagic != kOptionalPe32) {
        return "is not a 32-bit x86 program (machine " + Hex(kind.machine) + ", " +
               (kind.optionalMagic == 0x20B ? "PE32+, a 64-bit image" : "optional header " + Hex(kind.optionalMagic)) +
               "); the launcher is a 32-bit program";
    }
    if (kind.characteristics & kCharacteristicDll) return "is a DLL, not a program";
    if (!subsystemRead) return kCutShort;
    if (subsystem == kSubsystemConsole) return "is a console program (subsystem 3), not a Windows GUI program";
    if (subsystem != kSubsystemGui) {
        return "is not a Windows GUI program (subsystem " + std::to_string(subsystem) + ", the launcher's is 2)";
    }
    return "";
}

}  // namespace kesh::keshpack
