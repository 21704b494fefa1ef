/*
 * Keeps one table from each command name to the options it takes, split into valued, repeatable,
 * flag and flag-or-inline sets. OptionsOf looks a command up in that table. CommandsTaking walks
 * OptionCommands in help order and asks each command's set whether it takes the option, so that a
 * refusal can name the commands that do.
 */
#include "tools/keshpack/commands/command_options.h"

#include <map>

namespace kesh::keshpack {

namespace {

const std::map<std::string, OptionSet>& Table() {
    static const std::map<std::string, OptionSet> table = {
        {"build",
         {{"--launcher", "--image", "--output", "--mode", "--core-value", "--codepage", "--icon", "--level"},
          // --version is the old spelling of --detail, kept with a warning.
          {"--media", "--exclude", "--detail", "--version"},
          {"--external", "--no-checksum", "--sealed", "--as-invoker", "--quiet", "--verbose"},
          {"--compress"}}},
        {"list", {{"--codepage"}, {}, {"--quiet", "--verbose"}, {}}},
        {"extract", {{"--to", "--codepage"}, {}, {"--overwrite", "--skip-existing", "--quiet", "--verbose"}, {}}},
        {"verify", {{"--codepage"}, {}, {"--quiet", "--verbose"}, {}}},
        {"dump", {}},
    };
    return table;
}

}  // namespace

const std::vector<std::string>& OptionCommands() {
    static const std::vector<std::string> commands = {"build", "list", "extract", "verify", "dump"};
    return commands;
}

// at() throws std::out_of_range for a name missing from the table. Each of the five names in
// OptionCommands is a key. dump maps to an empty OptionSet, so CommandsTaking never lists it.
const OptionSet& OptionsOf(const std::string& command) { return Table().at(command); }

std::vector<std::string> CommandsTaking(const std::string& option) {
    std::vector<std::string> commands;
    for (const std::string& command : OptionCommands()) {
        if (OptionsOf(command).Takes(option)) commands.push_back(command);
    }
    return commands;
}

}  // namespace kesh::keshpack
