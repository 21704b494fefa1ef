// keshpack --version: the tool's own version and that of the launcher.exe
// of its kit, the one that build takes when no --launcher is given. Says so
// when there is none, so that a game maker who moved the tool knows why a
// build without --launcher is refused.
#include <filesystem>

#include "kesh_version.h"
#include "tools/keshpack/commands/command_parts.h"
#include "tools/keshpack/system/file_io.h"
#include "tools/keshpack/game/pack_view.h"
#include "tools/keshpack/pe/version_details.h"

namespace kesh::keshpack {

namespace {

std::string LauncherLine() {
    std::string path;
    try {
        path = PathBesideExecutable(kKitLauncherName);
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), error)) {
            return std::string("launcher: no ") + kKitLauncherName + " found beside keshpack (looked at " +
                   Quote(path) + ")";
        }
        InputFile file(path);
        FileRange all(file, 0, file.Size());
        std::vector<uint8_t> bytes;
        if (!ReadWhole(all, file.Size(), kLargestCheckedEntry, bytes)) {
            return "launcher " + Quote(path) + ": too large to be a launcher";
        }
        return "launcher " + Quote(path) + ": " + DescribeImageVersion(bytes);
    } catch (const FileError& e) {
        return std::string("launcher: ") + e.what();
    }
}

}  // namespace

int VersionCommand(const std::vector<std::string>& /*args*/, std::ostream& out, std::ostream& /*err*/) {
    out << "keshpack " << KESH_VERSION_TEXT << "\n" << LauncherLine() << "\n";
    return kExitOk;
}

}  // namespace kesh::keshpack
