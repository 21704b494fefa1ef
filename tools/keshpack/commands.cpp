// The pack tool's command line: the help texts, the arguments after a
// command, and the dispatch to each command, whose usage errors, refusals
// and file errors end here in one answer and one exit code.
#include "tools/keshpack/commands.h"

#include <cerrno>
#include <cstdlib>
#include <map>

#include "common/printable_text.h"
#include "tools/keshpack/branding.h"
#include "tools/keshpack/code_page.h"
#include "tools/keshpack/command_parts.h"
#include "tools/keshpack/file_io.h"

namespace kesh::keshpack {

namespace {

// Appended to every help text, whether it is the general help or the help of one command.
const char kExitCodes[] =
    "Exit codes: 0 fine; 1 problems found, a file that could not be read or written,\n"
    "or only part of the work done; 2 a wrong command line or a refused build.\n";

const char kBuildHelp[] =
    "keshpack build --launcher LAUNCHER.exe --image PROGRAM.dat --output GAME.exe\n"
    "               [--mode run|media|N] [--core-value N] [--compress COMPRESS.dll]\n"
    "               [--media DIR] [--external] [--codepage N] [--icon GAME.ico]\n"
    "               [--version NAME=VALUE]... [--no-checksum] [FILE | NAME=FILE]...\n"
    "               [--level N]   (N: zlib level 1..9 with --compress, default 9)\n"
    "    Appends a pack to a copy of the launcher: the program image as \"_virtual.dat\"\n"
    "    first, then each FILE under its file name (or NAME), then every file below DIR\n"
    "    as \"media\\...\". --compress packs the entries as one zlib stream behind the\n"
    "    given decompressor library (a 32-bit DLL exporting decompress_block).\n"
    "    --external writes the pack alone (no launcher, no trailer), to be placed\n"
    "    beside the launcher as GAME.pck. Names are stored in the players' ANSI code\n"
    "    page, --codepage N (default 1252); a name that it cannot hold is refused.\n"
    "    A build that would not run is refused (exit 2) with what to do; a name that\n"
    "    may be too long on some machines is a warning.\n"
    "    --icon puts the icon into the game executable (icon group 101); each --version\n"
    "    sets a detail the file manager shows: Comments, CompanyName, FileDescription,\n"
    "    FileVersion (1 to 4 numbers, as 1.2.0.0), InternalName, LegalCopyright,\n"
    "    LegalTrademarks, OriginalFilename, ProductName, ProductVersion.\n"
    "    The pack ends with an integrity record (CRC-32C of the pack as stored), by\n"
    "    which the launcher refuses a damaged download before anything runs;\n"
    "    --no-checksum leaves it out.\n";
const char kListHelp[] =
    "keshpack list FILE [--codepage N]\n"
    "    The trailer (core value, mode, pack offset) and every entry with its size;\n"
    "    names decoded from the code page N (default 1252).\n";
const char kExtractHelp[] =
    "keshpack extract FILE --to DIR [--codepage N]\n"
    "    Writes every entry into DIR, names decoded from the code page N (default\n"
    "    1252). Nothing is run. An entry that cannot be written is reported and the\n"
    "    others are still written (exit 1).\n";
const char kVerifyHelp[] =
    "keshpack verify FILE... [--codepage N]\n"
    "    Checks each pack and its program image, and the pack against its integrity\n"
    "    record; prints each problem, exits 1 if any.\n"
    "    Says whether the game is signed and whether the signature covers the pack.\n";
const char kDumpHelp[] =
    "keshpack dump FILE\n"
    "    The program image's header, library list, function table and references.\n";

// Looked up by ParseArguments with at(args[0]), so each command that parses its arguments through
// it needs an entry here, or the lookup throws std::out_of_range, which RunKeshpack reports with
// exit 1.
const std::map<std::string, const char*> kCommandHelp = {
    {"build", kBuildHelp}, {"list", kListHelp}, {"extract", kExtractHelp}, {"verify", kVerifyHelp}, {"dump", kDumpHelp},
};

// The commands are listed in this fixed order, not in the map's sorted order, which would put dump
// second.
std::string GeneralHelp() {
    std::string text = "keshpack: builds and checks game executables (a launcher with a pack appended).\n\nusage:\n";
    for (const char* command : {"build", "list", "extract", "verify", "dump"}) text += kCommandHelp.at(command);
    text +=
        "  keshpack COMMAND --help shows one command.\n"
        "\n"
        "FILE is a game executable, an external pack file or a compressed pack; for verify\n"
        "and dump a file whose name ends in \".dat\" is read as a bare program image.\n";
    return text + kExitCodes;
}

// Thrown rather than returned, so that --help seen anywhere in a command's arguments unwinds
// straight out of that command; RunKeshpack prints the text to out and exits 0.
struct HelpShown {
    const char* text;
};

// Requires a non-empty args, which RunKeshpack checks. "help build" shows only the build help;
// "help" followed by an unknown word shows the general help, still with exit 0.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        if (args.size() > 1 && kCommandHelp.count(args[1])) {
            out << kCommandHelp.at(args[1]) << kExitCodes;
        } else {
            out << GeneralHelp();
        }
        return kExitOk;
    }
    if (command == "build") {
        // A branding failure, such as an unusable --icon or --version, becomes a usage error, so
        // it exits 2 with the hint to see the usage.
        try {
            return BuildCommand(args, out, err);
        } catch (const BrandingError& e) {
            throw UsageError(e.what());
        }
    }
    if (command == "list") return ListCommand(args, out, err);
    if (command == "extract") return ExtractCommand(args, out, err);
    if (command == "verify") return VerifyCommand(args, out, err);
    if (command == "dump") return DumpCommand(args, out, err);
    // The command is passed through PrintableUtf8Text, so bytes that cannot be shown are not
    // written raw to the terminal.
    throw UsageError("unknown command \"" + PrintableUtf8Text(command) + "\"");
}

}  // namespace

// Base 0 lets strtoull read hex and octal as well, so "0x10" gives 16 and "010" gives 8.
uint32_t ParseNumber(const std::string& text, const char* what) {
    // A sign is refused outright, because strtoull would accept "-1" and wrap it to the largest
    // value.
    if (text.empty() || text[0] == '-' || text[0] == '+') throw UsageError(std::string("bad ") + what + ": " + text);
    char* end = nullptr;
    // errno is cleared first, so that an ERANGE left by some earlier call is not taken for this
    // one.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // Trailing text such as "12k" stops strtoull before the end and is refused. An overflow sets
    // errno, and "4294967296" passes strtoull but is over 32 bits, so both are refused.
    if (*end != '\0' || errno != 0 || value > 0xFFFFFFFFull) {
        throw UsageError(std::string("bad ") + what + ": \"" + PrintableUtf8Text(text) +
                         "\" (a number from 0 to 4294967295)");
    }
    return static_cast<uint32_t>(value);
}

// Scans from index 1, since args[0] is the command. Only words longer than two characters that
// begin with "--" are options, so "--" alone and single-dash words such as "-x" become operands.
Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& flags) {
    Arguments parsed;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Help wins even if an unknown option comes later in the line, because it is thrown as
        // soon as it is reached.
        if (a == "--help" || a == "-h") throw HelpShown{kCommandHelp.at(args[0])};
        if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            if (flags.count(a)) {
                parsed.flags.insert(a);
            } else if (valued.count(a)) {
                // The next word is taken as the value as it stands, even if it starts with "--".
                // If a valued option is given twice, the last value replaces the earlier one.
                if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
                parsed.options[a] = args[++i];
            } else {
                throw UsageError("unknown option " + PrintableUtf8Text(a));
            }
        } else {
            parsed.operands.push_back(a);
        }
    }
    return parsed;
}

// Refuses zero operands as well as more than one, so commands that take a single FILE get one
// message for both cases.
std::string OneOperand(const Arguments& a, const char* what) {
    if (a.operands.size() != 1) throw UsageError(std::string("expected one ") + what);
    return a.operands[0];
}

// When --codepage is absent, kDefaultCodePage is used. Either way, the code page must be known to
// the system, and this is checked before any file is read.
uint32_t CodePageOption(const Arguments& a) {
    const uint32_t codePage = a.Has("--codepage") ? ParseNumber(a.Need("--codepage"), "code page") : kDefaultCodePage;
    if (!IsCodePageKnown(codePage)) {
        throw UsageError("code page " + std::to_string(codePage) + " is not known on this system");
    }
    return codePage;
}

// Returns the exit code for the list: 0 when it is empty, otherwise kExitProblems, which is 1.
int PrintProblems(const std::vector<std::string>& problems, std::ostream& err) {
    for (const std::string& p : problems) err << "problem: " << p << "\n";
    return problems.empty() ? kExitOk : kExitProblems;
}

void PrintWarnings(const std::vector<std::string>& warnings, std::ostream& err) {
    for (const std::string& w : warnings) err << "warning: " << w << "\n";
}

// With no arguments at all, the general help goes to err and the exit is 2, as for a usage error.
int RunKeshpack(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << GeneralHelp();
        return kExitUsage;
    }
    try {
        // The handlers are tried in order: help gives 0; usage errors and refusals give 2; file
        // errors and any other std::exception give 1.
        return RunCommand(args, out, err);
    } catch (const HelpShown& help) {
        out << help.text << kExitCodes;
        return kExitOk;
    } catch (const UsageError& e) {
        // The hint names the command word as typed, so "keshpack lst" is answered with "keshpack
        // lst --help".
        err << "keshpack: " << e.what() << "\n(keshpack " << PrintableUtf8Text(args[0]) << " --help shows the usage)\n";
        return kExitUsage;
    } catch (const Refusal& refusal) {
        // A refusal can carry several reasons, and each is printed on its own line before the
        // single closing line.
        for (const std::string& reason : refusal.reasons) err << "keshpack: refused: " << reason << "\n";
        err << "keshpack: nothing was written\n";
        return kExitUsage;
    } catch (const FileError& e) {
        err << "keshpack: " << e.what() << "\n";
        return kExitProblems;
    } catch (const std::exception& e) {
        err << "keshpack: " << e.what() << "\n";
        return kExitProblems;
    }
}

}  // namespace kesh::keshpack
