// The program image reader against bytes no writer makes: parse, check every
// rule, describe each fault, and write back what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/exe_image_fault_text.h"
#include "image/exe_image_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kesh::image;
    ExeImage image;
    ParseReport report;
    if (ParseImage(data, size, image, &report) != ParseResult::Ok) {
        (void)DescribeParseFailure(report);
        return 0;
    }
    for (const FaultReport& fault : CheckImage(image)) (void)DescribeFault(image, fault);
    // What was read writes back to the same bytes, up to where the reading ended
    // (a file cut at a field boundary writes its missing fields as zeros).
    const std::vector<uint8_t> again = WriteImage(image);
    if (report.endOffset > again.size()) abort();
    for (size_t i = 0; i < report.endOffset; ++i) {
        if (again[i] != data[i]) abort();
    }
    ExeImage loadable;
    (void)ReadLoadableImage(data, size, loadable);
    return 0;
}
