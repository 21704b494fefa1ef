// Windows' installer detection: a 32-bit program whose manifest does not
// say what rights it needs is started with a request for administrator
// rights when its file name or the version details the file manager shows
// hold a word of installers ("setup", "install", "update", "patch"). The
// player then sees an elevation prompt, and the game runs as administrator
// if they accept. build warns of it, and verify of a game that exists.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kesh::keshpack {

// The version details that Windows looks at for it.
bool IsDetailReadForInstallers(const std::string& name);

// Where the words are ("the file name \"Patchwork Quest.exe\" holds
// \"patch\""), one part each; empty when nothing would trigger it. A detail
// whose value is the file name, or the file name without its extension (a
// game is named after its file), is covered by the file name's part.
std::vector<std::string> InstallerDetectionTriggers(const std::string& fileName,
                                                    const std::vector<std::pair<std::string, std::string>>& details);

// The warning for a game without a manifest, naming the triggers and what to do.
std::string InstallerDetectionWarning(const std::vector<std::string>& triggers);

}  // namespace kesh::keshpack
