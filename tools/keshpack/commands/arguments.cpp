// The words after a command as a game maker types them, with the habits of
// archivers and installer compilers: "--opt=VALUE", "--" before names that
// start with "-", short -o/-q/-v/-h, and "@FILE" for a list too long for the
// shell. Every slip is refused here, before anything is read or written.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/printable_text.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/system/file_io.h"

namespace kesh::keshpack {

namespace {

// Deep enough for a list that includes a shared list; a chain past it is
// almost surely a mistake.
constexpr size_t kDeepestResponseFile = 8;

// A response file stays a short list of words; a larger one is the wrong file.
constexpr uint64_t kLargestResponseFile = uint64_t{4} << 20;

const std::map<std::string, std::string> kShortOptions = {
    {"-o", "--output"}, {"-q", "--quiet"}, {"-v", "--verbose"}, {"-h", "--help"}};

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A value that is itself an option means the value was left out:
// "--output --media media" must not write the game to a file named "--media".
bool LooksLikeAnOption(const std::string& value) { return StartsWith(value, "--") || kShortOptions.count(value) != 0; }

std::string ReadResponseFile(const std::string& path) try {
    InputFile file(path);
    if (file.Size() > kLargestResponseFile) {
        throw FileError("the response file " + Quote(path) + " is " + std::to_string(file.Size()) +
                        " bytes: a list of arguments is far smaller; check the name after @");
    }
    std::string text(static_cast<size_t>(file.Size()), '\0');
    const size_t got = file.ReadAt(0, reinterpret_cast<uint8_t*>(&text[0]), text.size());
    text.resize(got);
    return text;
} catch (const FileError& e) {
    throw FileError(std::string("@") + PrintableUtf8Text(path) +
                    " names a list of arguments that cannot be read: " + e.what());
}

std::vector<std::string> ResponseFileLines(const std::string& path) {
    std::string text = ReadResponseFile(path);
    // Editors on Windows may begin a UTF-8 file with its byte order mark.
    if (StartsWith(text, "\xEF\xBB\xBF")) text.erase(0, 3);
    std::vector<std::string> lines;
    std::string line;
    for (const char c : text + "\n") {
        if (c == '\n') {
            if (!line.empty()) lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    return lines;
}

void Expand(const std::vector<std::string>& args, std::vector<std::string>& opened, bool& optionsEnded,
            std::vector<std::string>& out) {
    for (const std::string& a : args) {
        if (optionsEnded || a.size() < 2 || a[0] != '@') {
            if (a == "--") optionsEnded = true;
            out.push_back(a);
            continue;
        }
        const std::string path = a.substr(1);
        for (const std::string& open : opened) {
            if (open == path) {
                throw UsageError("the response file " + Quote(path) +
                                 " names itself through @ (directly or through another list): remove that line");
            }
        }
        if (opened.size() == kDeepestResponseFile) {
            throw UsageError("the response file " + Quote(path) + " is nested " + std::to_string(opened.size()) +
                             " response files deep: at most " + std::to_string(kDeepestResponseFile) +
                             " are followed; put its lines in the list that names it");
        }
        opened.push_back(path);
        Expand(ResponseFileLines(path), opened, optionsEnded, out);
        opened.pop_back();
    }
}

class ArgumentReader {
public:
    ArgumentReader(const std::set<std::string>& valued, const std::set<std::string>& flags,
                   const std::set<std::string>& repeatable)
        : m_valued(valued), m_flags(flags), m_repeatable(repeatable) {}

    void Option(const std::string& typed, const std::vector<std::string>& args, size_t& i, Arguments& parsed) {
        const size_t equals = typed.find('=');
        const bool inlineValue = StartsWith(typed, "--") && equals != std::string::npos;
        std::string name = inlineValue ? typed.substr(0, equals) : typed;
        const auto alias = kShortOptions.find(name);
        if (alias != kShortOptions.end()) name = alias->second;
        if (name == "--help") throw HelpAsked{};
        const bool valued = m_valued.count(name) != 0 || m_repeatable.count(name) != 0;
        if (!valued && m_flags.count(name) == 0) throw UsageError(UnknownOption(typed));
        if (!valued) {
            if (inlineValue) throw UsageError(name + " takes no value; give it alone");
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

    static std::string UnknownOption(const std::string& typed) {
        if (StartsWith(typed, "--")) return "unknown option " + Shown(typed.substr(0, typed.find('=')));
        return "unknown option " + Shown(typed) + " (a file whose name starts with - goes after --, as -- " +
               Shown(typed) + ")";
    }

    void Store(const std::string& name, const std::string& value, Arguments& parsed) const {
        if (m_repeatable.count(name)) {
            parsed.repeated[name].push_back(value);
            return;
        }
        const auto given = parsed.options.find(name);
        if (given != parsed.options.end()) {
            throw UsageError(name + " is given twice (\"" + Shown(given->second) + "\" and \"" + Shown(value) +
                             "\"): give it once");
        }
        parsed.options[name] = value;
    }

    const std::set<std::string>& m_valued;
    const std::set<std::string>& m_flags;
    const std::set<std::string>& m_repeatable;
};

}  // namespace

std::vector<std::string> ExpandResponseFiles(const std::vector<std::string>& args) {
    std::vector<std::string> opened, out;
    bool optionsEnded = false;
    Expand(args, opened, optionsEnded, out);
    return out;
}

Arguments ParseArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                         const std::set<std::string>& flags, const std::set<std::string>& repeatable) {
    Arguments parsed;
    ArgumentReader reader(valued, flags, repeatable);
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
    return parsed;
}

}  // namespace kesh::keshpack
