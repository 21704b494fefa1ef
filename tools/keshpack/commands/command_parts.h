// What the pack tool's commands share: their arguments, the errors that end
// a command with a usage answer or a refusal, how warnings, problems and
// names are printed, and each command's entry.
// Inside the tool only; commands.h is what the tests and main call.
#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/printable_text.h"
#include "pack/pack_format.h"
#include "tools/keshpack/commands/command_options.h"
#include "tools/keshpack/commands/commands.h"

namespace kesh::keshpack {

// Entries that verify and dump read whole (the program image, the libraries
// whose exports are checked) and a decompressor that build checks are
// bounded, so that memory stays small.
inline constexpr uint64_t kLargestCheckedEntry = uint64_t{24} << 20;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A build that would make a game that cannot run: every reason, each with
// what to do.
struct Refusal : std::runtime_error {
    explicit Refusal(std::vector<std::string> reasons) : std::runtime_error("build refused"), reasons(reasons) {}
    std::vector<std::string> reasons;
};

// --help or -h after a command: its help is shown and nothing else is done.
struct HelpAsked {};

// Arguments after the command: options with values, the values of options
// that may repeat (in the order given), flags, and plain operands.
struct Arguments {
    std::map<std::string, std::string> options;
    std::map<std::string, std::vector<std::string>> repeated;
    std::set<std::string> flags;
    std::vector<std::string> operands;

    std::string Need(const std::string& name) const {
        const auto it = options.find(name);
        if (it == options.end()) throw UsageError("missing " + name);
        return it->second;
    }
    bool Has(const std::string& name) const { return options.count(name) != 0; }
    bool Flag(const std::string& name) const { return flags.count(name) != 0; }
    // Every value of a repeatable option, empty when it was not given.
    std::vector<std::string> All(const std::string& name) const {
        const auto it = repeated.find(name);
        return it == repeated.end() ? std::vector<std::string>{} : it->second;
    }
};

// args[0] is the command, whose help "--help" or "-h" shows. A valued option
// takes the next argument or "--opt=VALUE"; a repeatable one may be given
// more than once, any other only once; flags take none, and a flag that may
// name a value takes it only as "--opt=VALUE". -o, -q and -v stand for
// --output, --quiet and --verbose, which contradict each other. "--" ends
// the options. An option the command does not take is a UsageError that
// names the commands that take it.
Arguments ParseArguments(const std::vector<std::string>& args, const OptionSet& taken);
// The same with the options of the command args[0] (command_options.h).
Arguments ParseCommandArguments(const std::vector<std::string>& args);

// Each "@FILE" replaced by the lines of FILE (one argument a line; CR, blank
// lines and lines whose first character other than a space or tab is "#"
// dropped), nested up to a few levels; arguments after "--" are kept as they
// are. A file that cannot be read throws FileError; a file that names itself
// again, or lists that read more than a few MiB in all, UsageError.
std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args);

uint32_t ParseNumber(const std::string& text, const char* what);
// The one FILE a command takes; more or none is a UsageError (with a hint
// for a folder typed where extract wants --to).
std::string OneOperand(const Arguments& a, const char* what);
// --codepage N, or the default; a code page the system does not know is a usage error.
uint32_t CodePageOption(const Arguments& a);

// Each warning, each problem on err; PrintProblems returns the exit code.
void PrintWarnings(const std::vector<std::string>& warnings, std::ostream& err);
int PrintProblems(const std::vector<std::string>& problems, std::ostream& err);

inline std::string Shown(const std::string& path) { return PrintableUtf8Text(path); }
inline std::string ModeName(uint32_t mode) { return mode == pack::kModeMediaExport ? "media export" : "run"; }

// What keeps a library from being a pack's decompressor, which the launcher
// loads as a 32-bit x86 DLL and calls by its exports: decompress_block, and
// decompress_into for a block stream (blockStream), whose blocks the
// launcher expands on several threads through it. build refuses it and
// verify reports it, by the same rule.
enum class DecompressorFault { None, NotADll, Not32Bit, AProgram, NoExport, NoBlockExport };
DecompressorFault CheckDecompressorBytes(const std::vector<uint8_t>& bytes, bool blockStream);

// args are the command's own, args[0] its name; each returns the exit code.
int BuildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ListCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int ExtractCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int VerifyCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int DumpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
int VersionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The kit's files, which build and --version look for beside the tool.
inline constexpr char kKitLauncherName[] = "launcher.exe";
inline constexpr char kKitCompressName[] = "compress.dll";

}  // namespace kesh::keshpack
