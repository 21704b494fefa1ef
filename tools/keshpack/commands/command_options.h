// Which options each command takes, in one table: the parser refuses any
// other alike for every command, and says which command takes it when one
// does ("list takes no --output; build does").
#pragma once

#include <set>
#include <string>
#include <vector>

namespace kesh::keshpack {

struct OptionSet {
    std::set<std::string> valued;      // --opt VALUE or --opt=VALUE, given once
    std::set<std::string> repeatable;  // valued, given any number of times
    std::set<std::string> flags;       // no value
    // A flag alone, or --opt=VALUE; never the next argument, so that
    // "--compress game.dll" cannot take the file as the option's value.
    std::set<std::string> flagOrInline;

    bool Takes(const std::string& name) const {
        return valued.count(name) || repeatable.count(name) || flags.count(name) || flagOrInline.count(name);
    }
};

// The commands that take options, in the order the help lists them.
const std::vector<std::string>& OptionCommands();

// The options of a command named in OptionCommands.
const OptionSet& OptionsOf(const std::string& command);

// The commands that take the option (its long name), in help order.
std::vector<std::string> CommandsTaking(const std::string& option);

}  // namespace kesh::keshpack
