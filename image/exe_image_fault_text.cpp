/*
 * Turns the image reader's fault and parse reports into one line of text each, naming fields by
 * their place in file order. DescribeFault picks a sentence for each fault kind and reads the
 * image only to add a library's name, a function's name, or a reference's type and offset. When
 * the report's index lies outside the image's lists, it falls back to ? or a bare index. Every
 * line is built through Format, which holds at most 511 characters.
 */
#include "image/exe_image_fault_text.h"

#include <cstdio>

#include "common/printable_text.h"

namespace kesh::image {

namespace {

// Indexed by Field's numeric value, so this order must match the Field enum, which numbers the
// fields in file order.
const char* const kFieldNames[kFieldCount] = {
    "display mode",
    "display width",
    "display height",
    "display depth",
    "title",
    "library count",
    "library slot ids",
    "library names",
    "library marks",
    "reference count",
    "reference offsets",
    "reference types",
    "reference values",
    "error text count",
    "error texts",
    "code size",
    "code",
    "function count",
    "function slots",
    "function names",
    "dynamic string count",
    "dynamic strings",
    "data statement count",
    "data statement records",
    "data statement texts",
    "variable space size",
    "data space size",
    "variable allocation count",
    "variable allocation offsets",
    "variable allocation kinds",
    "structure pattern size",
    "structure patterns",
};

template <typename... Args>
std::string Format(const char* format, Args... args) {
    // snprintf cuts anything longer to 511 characters and a terminator, so a long name shortens
    // the line rather than overflowing it.
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

std::string LibraryLabel(const ExeImage& image, size_t index) {
    // An index past the list prints as ? instead of reading outside it.
    if (index >= image.libraries.size()) return "?";
    return "\"" + PrintableText(image.libraries[index].name) + "\"";
}

std::string ReferenceLabel(const ExeImage& image, size_t index) {
    // Without a matching reference only the index is shown, so the report still prints something.
    if (index >= image.references.size()) return Format("reference %zu", index);
    const Reference& reference = image.references[index];
    return Format("reference %zu (type %u, at code offset %u)", index, reference.type, reference.offset);
}

}  // namespace

const char* FieldName(Field field) {
    const size_t index = static_cast<size_t>(field);
    // Any number outside the table's 32 entries gives ?.
    return index < kFieldCount ? kFieldNames[index] : "?";
}

std::string DescribeFault(const ExeImage& image, const FaultReport& r) {
    // Widened once so that each %llu below receives an unsigned long long.
    const auto value = static_cast<unsigned long long>(r.value);
    const auto limit = static_cast<unsigned long long>(r.limit);
    switch (r.fault) {
        case Fault::ReferenceOutsideCode:
            return ReferenceLabel(image, r.index) +
                   Format(": its 4-byte field runs past the end of the code (%llu bytes)", limit);
        case Fault::DataStatementOutOfRange:
            return ReferenceLabel(image, r.index) +
                   Format(": names data statement %llu, but the program has %llu", value, limit);
        case Fault::AllocationOutsideVariables:
            return Format("variable allocation %zu at offset %llu lies outside the variable space (%llu bytes)",
                          r.index, value, limit);
        case Fault::DataSpaceSizeMismatch:
            return Format("data space size is %llu bytes, but %zu data statements need %llu", value,
                          image.dataStatements.size(), limit);
        case Fault::DuplicateSlot:
            // The second label uses limit as a library index, the position recorded for the slot's
            // first holder.
            return Format("library %zu ", r.index) + LibraryLabel(image, r.index) +
                   Format(" uses slot %llu, already taken by library %llu ", value, limit) +
                   LibraryLabel(image, static_cast<size_t>(r.limit));
        case Fault::FunctionSlotNotListed: {
            // Same fallback as the labels: ? for an index past the function list.
            const std::string name =
                r.index < image.functions.size() ? PrintableText(image.functions[r.index].name) : "?";
            return Format("function %zu \"%s\" is in slot %llu, which no library of the list uses", r.index,
                          name.c_str(), value);
        }
        case Fault::FunctionIndexOutOfRange:
            return ReferenceLabel(image, r.index) +
                   Format(": names function %llu, but the function table has %llu", value, limit);
        case Fault::StringIndexOutOfRange:
            return ReferenceLabel(image, r.index) +
                   Format(": names dynamic string %llu, but the program has %llu", value, limit);
        case Fault::UnknownReferenceType:
            return ReferenceLabel(image, r.index) + ": unknown type; types run from 1 to 6";
    }
    // Reached only for a value outside the Fault enumerators, since every case returns.
    return "unknown fault";
}

std::string DescribeParseFailure(const ParseReport& report) {
    // needed is widened for %llu; offset and left are size_t and use %zu.
    return Format(
        "the %s at file offset %zu need %llu bytes, but only %zu are left: the file is cut off or "
        "a count is wrong",
        FieldName(report.field), report.offset, static_cast<unsigned long long>(report.needed), report.left);
}

}  // namespace kesh::image
