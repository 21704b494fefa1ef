// The words after a command as a game maker types them, with the habits of
// archivers and installer compilers: "--opt=VALUE", "--" before names that
// start with "-", short -o/-q/-v/-h, and "@FILE" for a list too long for the
// shell, "#" comments in such a file. Every slip is refused here, before
// anything is read or written, by every command in the same words.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/printable_text.h"
#include "tools/keshpack/commands/command_options.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

namespace {

// Deep enough for a list that includes a shared list; a chain past it is
// almost surely a mistake.
constexpr size_t kDeepestResponseFile = 8;

// A response file stays a short list of words; a larger one is the wrong
// file. All the lists of one command line together, counting a list again
// each time one names it, read no more: a few small lists that name each
// other many times would otherwise expand past any memory.
constexpr uint64_t kLargestResponseFile = uint64_t{4} << 20;
constexpr uint64_t kLargestResponseTotal = kLargestResponseFile;

const std::map<std::string, std::string> kShortOptions = {
    {"-o", "--output"}, {"-q", "--quiet"}, {"-v", "--verbose"}, {"-h", "--help"}};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A value that is itself an option means the value was left out:
// "--output --media media" must not write the game to a file named "--media".
bool LooksLikeAnOption(const std::string& value) { return StartsWith(value, "--") || kShortOptions.count(value) != 0; }

std::string ShortFor(const std::string& name) {
    for (const auto& [alias, full] : kShortOptions) {
        if (full == name) return alias + " (" + name + ")";
    }
    return name;
}

// What the lists of one command line have read so far.
struct Expansion {
    std::vector<std::string> opened;  // the chain of lists being read
    uint64_t bytesRead = 0;
    bool optionsEnded = false;
};

std::string ReadResponseFile(const std::string& path, Expansion& expansion) try {
    InputFile file(path);
    if (file.Size() > kLargestResponseFile) {
        throw FileError("the response file " + Quote(path) + " is " + std::to_string(file.Size()) +
                        " bytes: a list of arguments is far smaller; check the name after @");
    }
    expansion.bytesRead += file.Size();
    if (expansion.bytesRead > kLargestResponseTotal) {
        throw UsageError("the response files hold more than " + std::to_string(kLargestResponseTotal >> 20) +
                         " MiB in all, counting a list again each time one names it (the last read: " + Quote(path) +
                         "): a list that names another many times expands past any game's arguments; name each "
                         "list once");
    }
    std::string text(static_cast<size_t>(file.Size()), '\0');
    const size_t got = file.ReadAt(0, reinterpret_cast<uint8_t*>(&text[0]), text.size());
    text.resize(got);
    return text;
} catch (const FileError& e) {
    throw FileError(std::string("@") + PrintableUtf8Text(path) +
                    " names a list of arguments that cannot be read: " + e.what());
}

// A line of only spaces and tabs, or one whose first other character is #,
// carries no argument.
bool CarriesNoArgument(const std::string& line) {
    const size_t first = line.find_first_not_of(" \t");
    return first == std::string::npos || line[first] == '#';
}

std::vector<std::string> ResponseFileLines(const std::string& path, Expansion& expansion) {
    std::string text = ReadResponseFile(path, expansion);
    // Editors on Windows may begin a UTF-8 file with its byte order mark.
    if (StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text + "\n") {
        if (c == '\n') {
            if (!CarriesNoArgument(line)) lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    return lines;
}

void Expand(const std::vector<std::string>& args, Expansion& expansion, std::vector<std::string>& out) {
    for (const std::string& a : args) {
        if (expansion.optionsEnded || a.size() < 2 || a[0] != '@') {
            if (a == "--") expansion.optionsEnded = true;
            out.push_back(a);
            continue;
        }
        const std::string path = a.substr(1);
        for (const std::string& open : expansion.opened) {
            if (open == path) {
                throw UsageError("the response file " + Quote(path) +
                                 " names itself through @ (directly or through another list): remove that line");
            }
        }
        if (expansion.opened.size() == kDeepestResponseFile) {
            throw UsageError("the response file " + Quote(path) + " is nested " +
                             std::to_string(expansion.opened.size()) + " response files deep: at most " +
                             std::to_string(kDeepestResponseFile) +
                             " are followed; put its lines in the list that names it");
        }
        expansion.opened.push_back(path);
        Expand(ResponseFileLines(path, expansion), expansion, out);
        expansion.opened.pop_back();
    }
}

class ArgumentReader {
public:
    ArgumentReader(const std::string& command, const OptionSet& taken) : m_command(command), m_taken(taken) {}

    void Option(const std::string& typed, const std::vector<std::string>& args, size_t& i, Arguments& parsed) {
        const size_t equals = typed.find('=');
        const bool inlineValue = StartsWith(typed, "--") && equals != std::string::npos;
        std::string name = inlineValue ? typed.substr(0, equals) : typed;
        const auto alias = kShortOptions.find(name);
        if (alias != kShortOptions.end()) name = alias->second;
        if (name == "--help") throw HelpAsked{};
        if (!m_taken.Takes(name)) throw UsageError(NotTaken(typed, name));
        if (m_taken.flags.count(name) || (m_taken.flagOrInline.count(name) && !inlineValue)) {
            if (inlineValue) throw UsageError(name + " takes no value; give it alone");
            if (parsed.options.count(name)) throw UsageError(name + " is given twice: give it once");
            parsed.flags.insert(name);
            return;
        }
        std::string value;
        if (inlineValue) {
            value = typed.substr(equals + 1);
        } else {
            if (i + 1 >= args.size()) throw UsageError(Named(name, typed) + " needs a value");
            value = args[++i];
            if (LooksLikeAnOption(value)) {
                throw UsageError(Named(name, typed) + " needs a value; got the option " + Shown(value) +
                                 " (a value that starts with - is written " + name + "=VALUE)");
            }
        }
        Store(name, value, parsed);
    }

private:
    static std::string Named(const std::string& name, const std::string& typed) {
        return typed == name || StartsWith(typed, (name + "=").c_str()) ? name : Shown(typed) + " (" + name + ")";
    }

    // Every command answers an option it does not take in the same words,
    // naming the commands that do take it.
    std::string NotTaken(const std::string& typed, const std::string& name) const {
        const std::vector<std::string> takers = CommandsTaking(name);
        if (!takers.empty()) {
            std::string those;
            for (size_t i = 0; i < takers.size(); ++i) {
                those += (i == 0 ? "" : i + 1 == takers.size() ? " and " : ", ") + takers[i];
            }
            return m_command + " takes no " + ShortFor(name) + "; " + those + (takers.size() == 1 ? " does" : " do");
        }
        if (StartsWith(typed, "--")) return "unknown option " + Shown(typed.substr(0, typed.find('=')));
        return "unknown option " + Shown(typed) + " (a file whose name starts with - goes after --, as -- " +
               Shown(typed) + ")";
    }

    void Store(const std::string& name, const std::string& value, Arguments& parsed) const {
        if (m_taken.repeatable.count(name)) {
            parsed.repeated[name].push_back(value);
            return;
        }
        if (parsed.flags.count(name)) throw UsageError(name + " is given twice: give it once");
        const auto given = parsed.options.find(name);
        if (given != parsed.options.end()) {
            throw UsageError(name + " is given twice (\"" + Shown(given->second) + "\" and \"" + Shown(value) +
                             "\"): give it once");
        }
        parsed.options[name] = value;
    }

    const std::string& m_command;
    const OptionSet& m_taken;
};

}  // namespace

std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args) {
    Expansion expansion;
    std::vector<std::string> out;
    Expand(args, expansion, out);
    return out;
}

Arguments ParseArguments(const std::vector<std::string>& args, const OptionSet& taken) {
    Arguments parsed;
    ArgumentReader reader(args.at(0), taken);
    bool optionsEnded = false;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            parsed.operands.push_back(a);
        } else if (a == "--") {
            optionsEnded = true;
        } else {
            reader.Option(a, args, i, parsed);
        }
    }
    if (parsed.Flag("--quiet") && parsed.Flag("--verbose")) {
        throw UsageError("-q (--quiet) and -v (--verbose) contradict each other: give one of them");
    }
    return parsed;
}

Arguments ParseCommandArguments(const std::vector<std::string>& args) {
    return ParseArguments(args, OptionsOf(args.at(0)));
}

}  // namespace kesh::keshpack
