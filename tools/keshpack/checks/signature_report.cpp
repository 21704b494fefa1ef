/*
 * Reports a game file's signature state on out and adds a problem when bytes follow the
 * certificate table. InspectSignedImage reads the file through the callback, and its result
 * selects one of three reports.
 */
#include "tools/keshpack/checks/signature_report.h"

#include <filesystem>
#include <fstream>

#include "pack/signed_image.h"

namespace kesh::keshpack {

void ReportSignature(const std::string& path, std::ostream& out, std::vector<std::string>& problems) {
    std::error_code error;
    const auto size = std::filesystem::file_size(std::filesystem::u8path(path), error);
    std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
    if (error || !in) return;  // the pack checks have said why the file cannot be read
    const pack::SignedImage image = pack::InspectSignedImage(size, [&](uint64_t offset, uint8_t* dest, size_t length) {
        // clear resets the eof or fail state left by an earlier short read, so the next seekg and
        // read take effect. The callback returns false when fewer than length bytes arrive.
        in.clear();
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(reinterpret_cast<char*>(dest), static_cast<std::streamsize>(length));
        return in.gcount() == static_cast<std::streamsize>(length);
    });
    if (!image.programImage) return;  // an external pack file: nothing to sign
    if (!image.hasCertificateTable) {
        out << "signature: not signed\n";
        return;
    }
    out << "signature: signed, a certificate table of " << image.tableSize << " bytes at offset " << image.tableOffset;
    if (!image.tableEndsFile) {
        out << "\n";
        // The file's size minus the table's offset and size counts the bytes after the table. A
        // 1000-byte file with a 100-byte table at offset 800 leaves 100.
        problems.push_back("the certificate table does not end the file: the " +
                           std::to_string(size - image.tableOffset - image.tableSize) +
                           " bytes after it are not covered by the signature; sign the game after build");
    } else if (image.trailerBeforeTable) {
        out << "; the pack and its trailer lie inside the signed range (" << image.tableOffset - image.packEnd
            << " padding bytes before the table; the signature itself is checked by osslsigncode or signtool)\n";
    } else {
        out << "; no pack trailer before it\n";
    }
}

}  // namespace kesh::keshpack
