// The pack tool's command line: the help texts, the arguments after a
// command, and the dispatch to each command, whose usage errors, refusals
// and file errors end here in one answer and one exit code.
#include "tools/keshpack/commands/commands.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <new>

#include "common/printable_text.h"
#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/system/code_page.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

namespace {

// Appended after the general help and after each command's help, so every help answer ends with
// the exit codes. The numbers match kExitOk, kExitProblems and kExitUsage in commands.h.
const char kExitCodes[] =
    "Exit codes: 0 fine; 1 problems found, a file that could not be read or written,\n"
    "or only part of the work done; 2 a wrong command line or a refused build.\n";

// Each command's help is shown alone by "keshpack COMMAND --help" and "keshpack help COMMAND", and
// joined by GeneralHelp. The options named in this usage are the build row of the option table; an
// option listed here but absent there would be refused by the parser.
const char kBuildHelp[] =
    "keshpack build [--launcher LAUNCHER.exe] --image PROGRAM.dat --output GAME.exe\n"
    "               [--mode run|media|N] [--core-value N] [--compress[=COMPRESS.dll]]\n"
    "               [--media DIR]... [--exclude GLOB]... [--external] [--codepage N]\n"
    "               [--icon GAME.ico] [--detail NAME=VALUE]... [--as-invoker]\n"
    "               [--no-checksum] [--sealed] [--level N] [-q|--quiet] [-v|--verbose]\n"
    "               [FILE | NAME=FILE]...\n"
    "    Appends a pack to a copy of the launcher: the program image as \"_virtual.dat\"\n"
    "    first, then each FILE under its file name (or NAME), then every file below\n"
    "    each DIR as \"media\\...\" (--media may be given more than once; two files\n"
    "    that would get the same name are refused, naming both). A folder is given\n"
    "    with --media, not as FILE. The pack must carry the core library the program\n"
    "    lists (orvelcore.dll); a plug-in it does not carry is a warning.\n"
    "    --compress packs the entries as blocks of 1 MiB, each compressed on its own\n"
    "    (on every core) or stored when it hardly shrinks, behind the compress.dll\n"
    "    beside keshpack (in its kit), so that the game expands them on several\n"
    "    threads; --compress=COMPRESS.dll names another decompressor (a 32-bit DLL\n"
    "    exporting decompress_block and decompress_into). --compress takes no value\n"
    "    otherwise: \"--compress a.dll\" compresses, and carries a.dll as a file.\n"
    "    --level N sets the compression, 1 (fastest) to 9 (smallest, the default).\n"
    "    Without --launcher, the launcher.exe beside keshpack is used.\n"
    "    --mode run (0, the default) makes a game; --mode media (1) one that writes\n"
    "    its media files into a folder beside itself with a copy of itself that holds\n"
    "    the rest. --mode N writes the number N into the trailer (1 exports, any other\n"
    "    number runs), for a tool of your own that reads it. --core-value N (default\n"
    "    0; 0x for hexadecimal) is handed unchanged to the core library, which reads\n"
    "    it at offset 576 of its shared record; give it when your core library asks\n"
    "    for one.\n"
    "    --exclude GLOB leaves media files out: a GLOB without \"/\" matches a file or\n"
    "    folder name at any depth (\"*.psd\", \"drafts\"), one with \"/\" the path below\n"
    "    the media folder (\"music/*.wav\"); * stays within one folder, ** crosses\n"
    "    folders, ? is one character; case does not matter, as on Windows. The\n"
    "    system's own files Thumbs.db, desktop.ini, .DS_Store and .git folders are\n"
    "    always left out; build says how many files were left out.\n"
    "    --external writes the pack alone (no trailer), which the launcher reads\n"
    "    when it lies beside it as GAME.pck: with --output GAME.exe, build writes the\n"
    "    launcher (branded as asked) as GAME.exe and the pack as GAME.pck; with\n"
    "    --output GAME.pck, the pack alone. Names are stored in the players' ANSI code\n"
    "    page, --codepage N (default 1252); a name that it cannot hold is refused.\n"
    "    A build that would not run is refused (exit 2) with what to do; a name that\n"
    "    may be too long on some machines, or an output not named .exe, is a warning.\n"
    "    --icon puts the icon (an .ico file) into the game executable (icon group 101);\n"
    "    each --detail sets a version detail the file manager shows, each NAME once:\n"
    "    Comments, CompanyName, FileDescription, FileVersion (1 to 4 numbers, as\n"
    "    1.2.0.0), InternalName, LegalCopyright, LegalTrademarks, OriginalFilename,\n"
    "    ProductName, ProductVersion. The game is named after its file: ProductName\n"
    "    and FileDescription not given become GAME (the file name without its\n"
    "    extension), OriginalFilename GAME.exe; of the launcher's details only its\n"
    "    FileVersion is kept, unless given.\n"
    "    (--version NAME=VALUE, the old spelling of --detail, still works, with a\n"
    "    warning.)\n"
    "    Windows asks for administrator rights to start a game whose file name or\n"
    "    details hold \"setup\", \"install\", \"update\" or \"patch\"; build warns of it.\n"
    "    --as-invoker gives the game a manifest that asks for no elevation: no prompt,\n"
    "    but no file virtualization either (a game under Program Files can then not\n"
    "    save beside itself).\n"
    "    The pack ends with an integrity record (CRC-32C of the pack as stored), by\n"
    "    which the launcher refuses a damaged download before anything runs;\n"
    "    --no-checksum leaves it out.\n"
    "    --sealed marks the game in that record: it then runs only what it carries and\n"
    "    the system's libraries, never a pack file beside it, nor a library beside it,\n"
    "    in the folder it is started from or in the plug-in folders. For signed\n"
    "    releases; it costs the game every library left loose beside it, and players\n"
    "    their overrides.\n"
    "    The game is written beside GAME.exe under a temporary name and replaces it only\n"
    "    when complete: a build that fails or is interrupted leaves the old game as it was.\n"
    "    A second build of the same GAME.exe waits for the first. -o must name a file in\n"
    "    a folder that exists; a game the disk has no room for is not begun.\n"
    "    Ends with one line: entries, sizes, time. On a terminal a long build shows its\n"
    "    progress. --quiet prints errors only; --verbose lists each entry as it is written.\n";
const char kListHelp[] =
    "keshpack list FILE [--codepage N] [-q|--quiet] [-v|--verbose]\n"
    "    The trailer (core value, mode, pack offset), the integrity record, whether the\n"
    "    game is sealed, and every entry with its size; names decoded from the code\n"
    "    page N (default 1252). --quiet lists the entries alone; --verbose adds the\n"
    "    file offset of each entry's data (\"-\" inside a compressed stream).\n";
const char kExtractHelp[] =
    "keshpack extract FILE --to DIR [--overwrite | --skip-existing] [--codepage N]\n"
    "                 [-q|--quiet] [-v|--verbose]\n"
    "    Writes every entry into DIR, names decoded from the code page N (default\n"
    "    1252). Nothing is run. When a file to be written is already there, nothing\n"
    "    is written unless --overwrite (replace such files) or --skip-existing\n"
    "    (keep them, write the rest) is given. An entry that cannot be written is\n"
    "    reported and the others are still written (exit 1); entries that fail for\n"
    "    one reason are reported once, with their count. --quiet prints errors\n"
    "    only; --verbose lists each entry as it is written.\n";
const char kVerifyHelp[] =
    "keshpack verify FILE... [--codepage N] [-q|--quiet] [-v|--verbose]\n"
    "    Checks each pack and its program image, and the pack against its integrity\n"
    "    record; prints each problem, exits 1 if any. Says whether the game is sealed.\n"
    "    Says whether the game is signed and whether the signature covers the pack.\n"
    "    --quiet prints the problems alone; --verbose also what was checked (the pack,\n"
    "    the program image, each library's exports). With several files every line\n"
    "    starts with its file's name.\n";
const char kDumpHelp[] =
    "keshpack dump FILE\n"
    "    The program image's header, library list, function table and references.\n";

// Keyed by command name. RunCommand uses it to tell whether "help X" names a command with help of
// its own. RunKeshpack uses it to pick the help after HelpAsked and to word the hint after a usage
// error. "--version" has no entry, so it only ever gets the general help.
const std::map<std::string, const char*> kCommandHelp = {
    {"build", kBuildHelp}, {"list", kListHelp}, {"extract", kExtractHelp}, {"verify", kVerifyHelp}, {"dump", kDumpHelp},
};

// Builds the text from each command's help in the order the help lists them, then the rules shared
// by all options and @LIST files, then kExitCodes.
std::string GeneralHelp() {
    std::string text = "keshpack: builds and checks game executables (a launcher with a pack appended).\n\nusage:\n";
    // at() cannot throw here, because each of these five names is a key of kCommandHelp.
    for (const char* command : {"build", "list", "extract", "verify", "dump"}) text += kCommandHelp.at(command);
    text +=
        "  keshpack COMMAND --help shows one command.\n"
        "  keshpack --version shows the version of keshpack and of the launcher.exe beside it.\n"
        "\n"
        "FILE is a game executable, an external pack file or a compressed pack; for verify\n"
        "and dump a file whose name ends in \".dat\" is read as a bare program image.\n"
        "\n"
        "Options: --opt VALUE or --opt=VALUE (an empty VALUE is kept as empty); a value\n"
        "that starts with - is written --opt=VALUE. Options other than --media,\n"
        "--exclude and --detail are given once; an option a command does not take is\n"
        "refused. -o is --output, -q --quiet, -v --verbose (not both), -h --help.\n"
        "After -- every argument is a file, even one that starts with -. @LIST reads\n"
        "arguments from the file LIST, one per line (blank lines and lines that start\n"
        "with # are skipped; a list may name another with @, up to 8 deep; 4 MiB of\n"
        "lists in all).\n";
    return text + kExitCodes;
}

// args is never empty: RunKeshpack answers an empty list itself before calling. Help and --version
// are answered before any command runs. Every other name goes to its command, and a name that
// matches none becomes a UsageError, which RunKeshpack turns into exit 2.
int RunCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        // "help build" shows build's help alone. "help" by itself, or followed by an unknown name,
        // shows the general help, and both still exit 0.
        if (args.size() > 1 && kCommandHelp.count(args[1])) {
            out << kCommandHelp.at(args[1]) << kExitCodes;
        } else {
            out << GeneralHelp();
        }
        // Help asked for is printed on out with exit 0. The help that RunKeshpack prints for an
        // empty command line goes to err instead, with exit 2.
        return kExitOk;
    }
    if (command == "--version") {
        // Any argument after --version is refused, and the message points to build's --detail for
        // version details. A "--version NAME=VALUE" typed without a command therefore gets an
        // explanation instead of being ignored.
        if (args.size() > 1) {
            throw UsageError("keshpack --version takes nothing after it (got " + Quote(args[1]) +
                             "); the version details of a game are build's --detail NAME=VALUE");
        }
        return VersionCommand(args, out, err);
    }
    if (command == "build") {
        // A BrandingError from build is rethrown as a UsageError. RunKeshpack then prints it with
        // the help hint and exit 2, rather than treating it as a file error or an unexpected
        // failure.
        try {
            return BuildCommand(args, out, err);
        } catch (const BrandingError& e) {
            throw UsageError(e.what());
        }
    }
    // list, extract, verify and dump let their exceptions pass unchanged, so RunKeshpack answers
    // them all in the same way.
    if (command == "list") return ListCommand(args, out, err);
    if (command == "extract") return ExtractCommand(args, out, err);
    if (command == "verify") return VerifyCommand(args, out, err);
    if (command == "dump") return DumpCommand(args, out, err);
    throw UsageError("unknown command \"" + PrintableUtf8Text(command) + "\"");
}

}  // namespace

// strtoull with base 0 reads decimal, "0x" hexadecimal and a leading 0 as octal. So "26" gives 26,
// "0x1A" gives 26, and "010" gives 8.
uint32_t ParseNumber(const std::string& text, const char* what) {
    // A sign is refused here because strtoull would accept "-1" and wrap it to a huge value. An
    // empty text is refused because strtoull would convert nothing, leave end on the terminating
    // zero, and return 0, which would pass the check below.
    if (text.empty() || text[0] == '-' || text[0] == '+') throw UsageError(std::string("bad ") + what + ": " + text);
    char* end = nullptr;
    // errno is cleared first, so only an ERANGE from this call counts as an overflow.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    // Trailing characters, an overflow of unsigned long long, or a value above 32 bits are each a
    // UsageError. "12abc" and "4294967296" fail, while "0xFFFFFFFF" gives 4294967295.
    if (*end != '\0' || errno != 0 || value > 0xFFFFFFFFull) {
        throw UsageError(std::string("bad ") + what + ": \"" + PrintableUtf8Text(text) +
                         "\" (a number from 0 to 4294967295)");
    }
    return static_cast<uint32_t>(value);
}

// The message names the first two operands and counts the rest. Two operands a and b give "got 2
// (a and b)". Three give "got 3 (a, b and 1 more)", each name quoted as Quote writes it.
std::string OneOperand(const Arguments& a, const char* what) {
    if (a.operands.empty()) throw UsageError(std::string("expected one ") + what + ", got none");
    if (a.operands.size() > 1) {
        // operands.size() is at least 2 here, so this subtraction cannot wrap.
        const size_t more = a.operands.size() - 2;
        throw UsageError(std::string("expected one ") + what + ", got " + std::to_string(a.operands.size()) + " (" +
                         Quote(a.operands[0]) + (more == 0 ? " and " : ", ") + Quote(a.operands[1]) +
                         (more == 0 ? "" : " and " + std::to_string(more) + " more") + "): give one at a time");
    }
    return a.operands[0];
}

// The value goes through ParseNumber, so "0x" and octal forms work here too. Without --codepage,
// kDefaultCodePage is used. Either value must pass IsCodePageKnown, so an unknown page stops the
// command before any file is opened.
uint32_t CodePageOption(const Arguments& a) {
    const uint32_t codePage = a.Has("--codepage") ? ParseNumber(a.Need("--codepage"), "code page") : kDefaultCodePage;
    if (!IsCodePageKnown(codePage)) {
        throw UsageError("code page " + std::to_string(codePage) + " is not known on this system");
    }
    return codePage;
}

// Returns kExitProblems as soon as there is one problem and kExitOk for an empty list, so a
// command can return the result directly.
int PrintProblems(const std::vector<std::string>& problems, std::ostream& err) {
    for (const std::string& p : problems) err << "problem: " << p << "\n";
    return problems.empty() ? kExitOk : kExitProblems;
}

// Prints nothing for an empty list. Unlike PrintProblems, it has no effect on the exit code.
void PrintWarnings(const std::vector<std::string>& warnings, std::ostream& err) {
    for (const std::string& w : warnings) err << "warning: " << w << "\n";
}

// The one place where each command's failures become text on err and an exit code. Usage errors
// and refusals give 2. FileError, filesystem_error, bad_alloc and any other std::exception give 1.
int RunKeshpack(const std::vector<std::string>& given, std::ostream& out, std::ostream& err) {
    // Declared before the try so the handlers can read args[0]. It stays empty when
    // ExpandResponseFiles itself throws, and the UsageError handler checks for that.
    std::vector<std::string> args;
    try {
        args = ExpandResponseFiles(given);
        // An empty command line, or @LIST files that expand to nothing, prints the general help on
        // err and counts as a usage error.
        if (args.empty()) {
            err << GeneralHelp();
            return kExitUsage;
        }
        return RunCommand(args, out, err);
    } catch (const HelpAsked&) {
        out << kCommandHelp.at(args[0]) << kExitCodes;
        return kExitOk;
    } catch (const UsageError& e) {
        err << "keshpack: " << e.what() << "\n";
        // An unknown command has no help of its own: the general help then.
        const std::string helped = !args.empty() && kCommandHelp.count(args[0]) ? PrintableUtf8Text(args[0]) + " " : "";
        err << "(keshpack " << helped << "--help shows the usage)\n";
        return kExitUsage;
    } catch (const Refusal& refusal) {
        for (const std::string& reason : refusal.reasons) err << "keshpack: refused: " << reason << "\n";
        err << "keshpack: nothing was written\n";
        return kExitUsage;
    } catch (const FileError& e) {
        err << "keshpack: " << e.what() << "\n";
        return kExitProblems;
    } catch (const std::filesystem::filesystem_error& e) {
        // A name that is no text in the system's encoding has no path to show.
        const std::string path =
            e.path1().empty() ? std::string("a path on the command line") : Quote(e.path1().u8string());
        err << "keshpack: cannot use " << path << ": " << e.code().message() << "\n";
        return kExitProblems;
    } catch (const std::bad_alloc&) {
        err << "keshpack: not enough memory; close other programs and try again\n";
        return kExitProblems;
    } catch (const std::exception&) {
        // The library's own words ("basic_string", "vector::_M_range_check")
        // would tell a game maker nothing.
        err << "keshpack: the command stopped on an unexpected failure inside keshpack; files it was writing "
               "were removed. Please report the command line that caused it\n";
        return kExitProblems;
    }
}

}  // namespace kesh::keshpack
