/*
 * Writes the one manifest keshpack adds, and reads the execution level back from any manifest by a
 * plain text search rather than an XML parse. The reader finds the first
 * "requestedExecutionLevel", keeps the text up to the next '>', and takes the quoted value after
 * "level=".
 */
#include "tools/keshpack/pe/manifest.h"

#include <algorithm>

namespace kesh::keshpack {

std::vector<uint8_t> AsInvokerManifest() {
    // No other request: a supportedOS or dependency entry would change what
    // the game's own calls see (the version Windows reports, the controls).
    static const char kText[] =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
        "  <trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\">\r\n"
        "    <security>\r\n"
        "      <requestedPrivileges>\r\n"
        "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>\r\n"
        "      </requestedPrivileges>\r\n"
        "    </security>\r\n"
        "  </trustInfo>\r\n"
        "</assembly>\r\n";
    // Subtracting 1 drops the string literal's terminating zero, so the bytes end with the last
    // line break.
    return std::vector<uint8_t>(kText, kText + sizeof kText - 1);
}

std::string RequestedExecutionLevel(const std::vector<uint8_t>& manifest) {
    // The bytes are taken as characters without decoding; this is enough because the searched
    // names are ASCII.
    const std::string text(manifest.begin(), manifest.end());
    const size_t element = text.find("requestedExecutionLevel");
    if (element == std::string::npos) return "";
    // Cutting the text at the element's '>' keeps a level= in a later element from being taken.
    // Without a '>', the rest of the text is searched.
    const size_t close = text.find('>', element);
    const std::string attributes =
        text.substr(element, close == std::string::npos ? std::string::npos : close - element);
    const size_t level = attributes.find("level=");
    // The character right after "level=" must be a quote, so a spelling with spaces around '='
    // yields an empty level.
    if (level == std::string::npos || level + 6 >= attributes.size()) return "";
    const char quote = attributes[level + 6];
    if (quote != '"' && quote != '\'') return "";
    // For level="asInvoker", the quote is at level+6 and the value runs from level+7 up to the
    // matching quote.
    const size_t end = attributes.find(quote, level + 7);
    if (end == std::string::npos) return "";
    std::string value = attributes.substr(level + 7, end - level - 7);
    // A stranger's bytes: only what a level can be spelt with is shown.
    value.erase(std::remove_if(value.begin(), value.end(),
                               [](char c) {
                                   return !((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
                               }),
                value.end());
    // At most 64 characters are returned.
    return value.substr(0, 64);
}

}  // namespace kesh::keshpack
