// The resource section reader against arbitrary bytes, and whatever it reads
// put back: a rewritten image must read back as the same resources in lookup
// order, and branding it must either work or be refused in words. The
// readers of what list, verify and --version show (icon sizes, version
// details, the launcher's kind, the manifest's level) take the same bytes,
// and the bytes as a version resource or a manifest; the level shown is
// letters and digits alone, whatever the bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

#include "tools/keshpack/pe/branding.h"
#include "tools/keshpack/pe/branding_reader.h"
#include "tools/keshpack/checks/launcher_check.h"
#include "tools/keshpack/pe/manifest.h"
#include "tools/keshpack/pe/pe_resources.h"
#include "tools/keshpack/pe/version_details.h"

namespace {

using namespace kesh::keshpack;

bool LookupOrder(const Resource& a, const Resource& b) {
    if (ResourceNameLess(a.type, b.type)) return true;
    if (ResourceNameLess(b.type, a.type)) return false;
    if (ResourceNameLess(a.name, b.name)) return true;
    if (ResourceNameLess(b.name, a.name)) return false;
    return a.language < b.language;
}

bool Same(const Resource& a, const Resource& b) {
    return a.type == b.type && a.name == b.name && a.language == b.language && a.codePage == b.codePage &&
           a.data == b.data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    LauncherFault(data, size);
    ShownBranding shown;
    ReadShownBranding(data, size, shown);
    ReadVersionResource(std::vector<uint8_t>(data, data + size), shown);
    IconGroupSizes(std::vector<uint8_t>(data, data + size));
    for (const std::string& level : {shown.executionLevel, RequestedExecutionLevel({data, data + size})}) {
        if (level.size() > 64) std::abort();
        for (const char c : level) {
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) std::abort();
        }
    }
    // The launcher's version as keshpack --version reads it, from the bytes
    // as a whole program and as a bare version resource.
    FixedVersion version;
    ReadFixedVersion(data, size, version);
    DescribeImageVersion(std::vector<uint8_t>(data, data + size));
    std::vector<Resource> resources;
    if (ReadResources(data, size, resources) != ResourceResult::Ok) return 0;
    const std::vector<uint8_t> image(data, data + size);
    std::vector<uint8_t> rewritten;
    if (ReplaceResources(image, resources, rewritten) == ResourceResult::Ok) {
        std::vector<Resource> again;
        if (ReadResources(rewritten.data(), rewritten.size(), again) != ResourceResult::Ok) std::abort();
        std::stable_sort(resources.begin(), resources.end(), LookupOrder);
        if (!std::equal(resources.begin(), resources.end(), again.begin(), again.end(), Same)) std::abort();
    }
    IconImage one;
    one.width = one.height = 1;
    one.data.assign(40, 0);
    one.data[0] = 40;
    try {
        BrandLauncher(image, {one}, {{"ProductName", "Fuzz"}, {"FileVersion", "1.2.3.4"}});
    } catch (const BrandingError&) {
    }
    // A manifest put in reads back as the one Windows will read.
    try {
        const std::vector<uint8_t> manifested = BrandLauncher(image, {}, {}, true);
        ShownBranding back;
        if (!ReadShownBranding(manifested.data(), manifested.size(), back) || back.executionLevel != "asInvoker") {
            std::abort();
        }
    } catch (const BrandingError&) {
    }
    return 0;
}
