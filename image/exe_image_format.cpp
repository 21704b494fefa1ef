/*
 * Reads, writes and checks the program image. WriteImage lays out the fields in file order, and
 * ParseImage reads them back through a FieldReader, which records each field's offset and, on the
 * first short read, what was missing. Each list is read as a count followed by its columns, and
 * every count is compared with the bytes left before a vector is sized from it. CheckImage then
 * tests the parsed values against the rules, and ReadLoadableImage joins parsing with the load
 * rules, leaving the image empty on any refusal.
 */
#include "image/exe_image_format.h"

#include <map>
#include <set>

#include "common/byte_cursor.h"
#include "image/link_library_list.h"

namespace kesh::image {

namespace {

// ---- writing ----

void PutString(std::vector<uint8_t>& out, const std::string& text) {
    // The u32 length prefix followed by the bytes with no terminator, the shape String reads back.
    AppendU32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

template <typename T>
uint32_t CountOf(const std::vector<T>& items) {
    return static_cast<uint32_t>(items.size());
}

// ---- reading ----

// Reads the fields in order. A file may end only where a field begins (the
// rest then reads as 0); every count must be backed by its bytes.
class FieldReader {
public:
    FieldReader(const uint8_t* data, size_t size, ParseReport& report) : m_cursor(data, size), m_report(report) {}

    // Begin records the field's offset first; a file that ends exactly here reads the value as 0
    // and succeeds, while 1 to 3 leftover bytes fail with 4 needed.
    bool Scalar(Field field, uint32_t& value) {
        Begin(field);
        value = 0;
        if (m_cursor.Left() == 0) return true;
        return m_cursor.ReadU32(value) || Fail(field, 4);
    }

    // Zero-filled first, so an image ending before the title gets 256 zero bytes; any shorter
    // remainder is damage, reported as 256 needed.
    bool Title(std::array<uint8_t, kTitleSize>& title) {
        Begin(Field::Title);
        title.fill(0);
        if (m_cursor.Left() == 0) return true;
        return m_cursor.CopyTo(title.data(), kTitleSize) || Fail(Field::Title, kTitleSize);
    }

    // The count is compared with what is left before anything is sized from it.
    bool Room(Field field, uint64_t count, uint64_t elementSize) {
        Begin(field);
        // Room only checks and consumes nothing; a count of 0 fits even when no bytes are left.
        if (count == 0) return true;
        // Dividing instead of multiplying keeps a count of up to 2^32 - 1 from overflowing; e.g.
        // 1000 four-byte elements with 3999 bytes left gives 1000 > 999, a failure reporting 4000
        // needed.
        if (count > m_cursor.Left() / elementSize) return Fail(field, count * elementSize);
        return true;
    }

    // Unlike Scalar, running out here is damage, since a count has already promised these values.
    bool U32(Field field, uint32_t& value) { return m_cursor.ReadU32(value) || Fail(field, 4); }

    bool String(Field field, std::string& text) {
        uint32_t length = 0;
        if (!m_cursor.ReadU32(length)) return Fail(field, 4);
        const uint8_t* view = nullptr;
        // Room covered only the 4-byte prefixes, so the string's body is checked here against what
        // is left.
        if (!m_cursor.Take(length, view)) return Fail(field, length);
        text.assign(reinterpret_cast<const char*>(view), length);
        return true;
    }

    bool Bytes(Field field, size_t count, std::vector<uint8_t>& bytes) {
        const uint8_t* view = nullptr;
        if (!m_cursor.Take(count, view)) return Fail(field, count);
        bytes.assign(view, view + count);
        return true;
    }

    bool Bytes(Field field, uint8_t* out, size_t count) { return m_cursor.CopyTo(out, count) || Fail(field, count); }

    // Called by ParseImage only after every field was read, so trailingBytes counts what follows
    // the last field.
    void Finish() {
        m_report.endOffset = m_cursor.Offset();
        m_report.trailingBytes = m_cursor.Left();
    }

private:
    // Fields never reached keep offset 0 from the reset in ParseImage.
    void Begin(Field field) { m_report.fieldOffsets[static_cast<size_t>(field)] = m_cursor.Offset(); }

    // Always returns false, so a read can end in || Fail(field, needed) and pass the failure
    // straight up.
    bool Fail(Field field, uint64_t needed) {
        m_report.field = field;
        m_report.offset = m_cursor.Offset();
        m_report.needed = needed;
        m_report.left = m_cursor.Left();
        return false;
    }

    ByteCursor m_cursor;
    ParseReport& m_report;
};

// The count is checked against the bytes left before the list is sized from it.
template <typename T>
bool ReadCount(FieldReader& in, Field countField, Field firstField, uint64_t elementSize, std::vector<T>& items) {
    uint32_t count = 0;
    // The room check is made for the first column's field, since the elements, not the count,
    // might not fit; resize therefore never allocates more elements than the remaining bytes could
    // back.
    if (!in.Scalar(countField, count) || !in.Room(firstField, count, elementSize)) return false;
    items.resize(count);
    return true;
}

// The image stores its lists column by column: one field of every element,
// then the next field of every element.
template <typename T>
bool ReadU32Column(FieldReader& in, Field field, std::vector<T>& items, uint32_t T::*member) {
    // Each column checks its own room, because earlier columns, such as a column of strings, may
    // have used up bytes since the count was read.
    if (!in.Room(field, items.size(), 4)) return false;
    for (auto& item : items) {
        if (!in.U32(field, item.*member)) return false;
    }
    return true;
}

template <typename T>
bool ReadStringColumn(FieldReader& in, Field field, std::vector<T>& items, std::string T::*member) {
    // Counts only the 4-byte length prefixes; the bodies are checked one by one in String.
    if (!in.Room(field, items.size(), 4)) return false;
    for (auto& item : items) {
        if (!in.String(field, item.*member)) return false;
    }
    return true;
}

bool ReadStrings(FieldReader& in, Field countField, Field field, std::vector<std::string>& texts) {
    if (!ReadCount(in, countField, field, 4, texts)) return false;
    for (auto& text : texts) {
        if (!in.String(field, text)) return false;
    }
    return true;
}

bool ReadLibraries(FieldReader& in, std::vector<Library>& libraries) {
    return ReadCount(in, Field::LibraryCount, Field::LibrarySlots, 4, libraries) &&
           ReadU32Column(in, Field::LibrarySlots, libraries, &Library::slot) &&
           ReadStringColumn(in, Field::LibraryNames, libraries, &Library::name) &&
           ReadU32Column(in, Field::LibraryMarks, libraries, &Library::mark);
}

bool ReadReferences(FieldReader& in, std::vector<Reference>& references) {
    return ReadCount(in, Field::ReferenceCount, Field::ReferenceOffsets, 4, references) &&
           ReadU32Column(in, Field::ReferenceOffsets, references, &Reference::offset) &&
           ReadU32Column(in, Field::ReferenceTypes, references, &Reference::type) &&
           ReadU32Column(in, Field::ReferenceValues, references, &Reference::value);
}

bool ReadCode(FieldReader& in, std::vector<uint8_t>& code) {
    uint32_t size = 0;
    // Element size 1: the size is a byte count, so the room check compares it directly with what
    // is left.
    if (!in.Scalar(Field::CodeSize, size) || !in.Room(Field::Code, size, 1)) return false;
    return in.Bytes(Field::Code, size, code);
}

bool ReadFunctions(FieldReader& in, std::vector<Function>& functions) {
    return ReadCount(in, Field::FunctionCount, Field::FunctionSlots, 4, functions) &&
           ReadU32Column(in, Field::FunctionSlots, functions, &Function::slot) &&
           ReadStringColumn(in, Field::FunctionNames, functions, &Function::name);
}

bool ReadDataStatements(FieldReader& in, std::vector<DataStatement>& statements) {
    // Each statement needs a 10-byte record, so the room check uses that size before the texts'
    // column.
    if (!ReadCount(in, Field::DataCount, Field::DataRecords, kDataRecordSize, statements)) return false;
    for (auto& statement : statements) {
        if (!in.Bytes(Field::DataRecords, statement.record.data(), kDataRecordSize)) return false;
    }
    return ReadStringColumn(in, Field::DataTexts, statements, &DataStatement::text);
}

bool ReadAllocations(FieldReader& in, std::vector<VariableAllocation>& allocations) {
    return ReadCount(in, Field::AllocationCount, Field::AllocationOffsets, 4, allocations) &&
           ReadU32Column(in, Field::AllocationOffsets, allocations, &VariableAllocation::offset) &&
           ReadU32Column(in, Field::AllocationKinds, allocations, &VariableAllocation::kind);
}

bool ReadPatterns(FieldReader& in, std::vector<uint8_t>& patterns) {
    uint32_t size = 0;
    if (!in.Scalar(Field::PatternSize, size) || !in.Room(Field::Patterns, size, 1)) return false;
    return in.Bytes(Field::Patterns, size, patterns);
}

bool ReadFields(FieldReader& in, ExeImage& image) {
    // The && chain follows file order and stops at the first failed field; ParseImage then
    // discards the partial image.
    return in.Scalar(Field::DisplayMode, image.displayMode) && in.Scalar(Field::DisplayWidth, image.displayWidth) &&
           in.Scalar(Field::DisplayHeight, image.displayHeight) && in.Scalar(Field::DisplayDepth, image.displayDepth) &&
           in.Title(image.title) && ReadLibraries(in, image.libraries) && ReadReferences(in, image.references) &&
           ReadStrings(in, Field::ErrorTextCount, Field::ErrorTexts, image.errorTexts) && ReadCode(in, image.code) &&
           ReadFunctions(in, image.functions) && ReadStrings(in, Field::StringCount, Field::Strings, image.strings) &&
           ReadDataStatements(in, image.dataStatements) &&
           in.Scalar(Field::VariableSpaceSize, image.variableSpaceSize) &&
           in.Scalar(Field::DataSpaceSize, image.dataSpaceSize) && ReadAllocations(in, image.allocations) &&
           ReadPatterns(in, image.structurePatterns);
}

// ---- checking ----

bool FieldFits(uint64_t offset, uint64_t size) { return offset <= size && size - offset >= 4; }

void CheckReferences(const ExeImage& image, std::vector<FaultReport>& faults) {
    for (size_t i = 0; i < image.references.size(); ++i) {
        const Reference& reference = image.references[i];
        // FieldFits tests offset <= size before subtracting, so the difference cannot wrap; e.g.
        // 10 bytes of code take offsets 0 to 6, while offset 7 leaves only 3 bytes.
        if (!FieldFits(reference.offset, image.code.size())) {
            faults.push_back({Fault::ReferenceOutsideCode, i, reference.offset, image.code.size()});
        }
        // A type-6 value must index a data statement; both checks can fire for one reference.
        if (reference.type == kRefDataStatement && reference.value >= image.dataStatements.size()) {
            faults.push_back({Fault::DataStatementOutOfRange, i, reference.value, image.dataStatements.size()});
        }
    }
}

void CheckAllocations(const ExeImage& image, std::vector<FaultReport>& faults) {
    for (size_t i = 0; i < image.allocations.size(); ++i) {
        const uint32_t offset = image.allocations[i].offset;
        // The same 4-byte fit, checked against the variable space size rather than the code.
        if (!FieldFits(offset, image.variableSpaceSize)) {
            faults.push_back({Fault::AllocationOutsideVariables, i, offset, image.variableSpaceSize});
        }
    }
}

void CheckDataSpace(const ExeImage& image, std::vector<FaultReport>& faults) {
    // Computed in 64 bits; e.g. 3 statements need exactly 30 bytes, and 29 or 31 is a fault.
    const uint64_t expected = uint64_t{kDataRecordSize} * image.dataStatements.size();
    if (image.dataSpaceSize != expected) {
        faults.push_back({Fault::DataSpaceSizeMismatch, 0, image.dataSpaceSize, expected});
    }
}

// Maps each slot id up to kLastSlotId to the position of its first entry in the list
// LinkedLibraries returns; higher ids are skipped, and a repeat adds a DuplicateSlot fault with
// both positions when faults is not null.
std::map<uint32_t, size_t> ListedSlots(const ExeImage& image, std::vector<FaultReport>* faults) {
    std::map<uint32_t, size_t> slots;
    const std::vector<Library> libraries = LinkedLibraries(image.libraries);
    for (size_t i = 0; i < libraries.size(); ++i) {
        const uint32_t slot = libraries[i].slot;
        if (slot > kLastSlotId) continue;
        const auto inserted = slots.emplace(slot, i);
        if (!inserted.second && faults) faults->push_back({Fault::DuplicateSlot, i, slot, inserted.first->second});
    }
    return slots;
}

void CheckLinkRules(const ExeImage& image, std::vector<FaultReport>& faults) {
    const std::map<uint32_t, size_t> slots = ListedSlots(image, &faults);
    for (size_t i = 0; i < image.functions.size(); ++i) {
        // A function's slot must be one of those listed; slots above kLastSlotId never are.
        if (slots.count(image.functions[i].slot) == 0) {
            faults.push_back({Fault::FunctionSlotNotListed, i, image.functions[i].slot, 0});
        }
    }
    for (size_t i = 0; i < image.references.size(); ++i) {
        const Reference& reference = image.references[i];
        // This chain gives at most one fault per reference; since kRefFunction is 1 and
        // kRefDataStatement 6, the last branch catches type 0 and any type above 6.
        if (reference.type == kRefFunction && reference.value >= image.functions.size()) {
            faults.push_back({Fault::FunctionIndexOutOfRange, i, reference.value, image.functions.size()});
        } else if (reference.type == kRefString && reference.value >= image.strings.size()) {
            faults.push_back({Fault::StringIndexOutOfRange, i, reference.value, image.strings.size()});
        } else if (reference.type < kRefFunction || reference.type > kRefDataStatement) {
            faults.push_back({Fault::UnknownReferenceType, i, reference.type, 0});
        }
    }
}

}  // namespace

// Each list is written as its count, then one column per member, the layout ReadFields expects.
std::vector<uint8_t> WriteImage(const ExeImage& image) {
    std::vector<uint8_t> out;
    AppendU32(out, image.displayMode);
    AppendU32(out, image.displayWidth);
    AppendU32(out, image.displayHeight);
    AppendU32(out, image.displayDepth);
    // The title has no length prefix and always takes its fixed 256 bytes.
    out.insert(out.end(), image.title.begin(), image.title.end());

    AppendU32(out, CountOf(image.libraries));
    for (const auto& library : image.libraries) AppendU32(out, library.slot);
    for (const auto& library : image.libraries) PutString(out, library.name);
    for (const auto& library : image.libraries) AppendU32(out, library.mark);

    AppendU32(out, CountOf(image.references));
    for (const auto& reference : image.references) AppendU32(out, reference.offset);
    for (const auto& reference : image.references) AppendU32(out, reference.type);
    for (const auto& reference : image.references) AppendU32(out, reference.value);

    AppendU32(out, CountOf(image.errorTexts));
    for (const auto& text : image.errorTexts) PutString(out, text);

    AppendU32(out, CountOf(image.code));
    out.insert(out.end(), image.code.begin(), image.code.end());

    AppendU32(out, CountOf(image.functions));
    for (const auto& function : image.functions) AppendU32(out, function.slot);
    for (const auto& function : image.functions) PutString(out, function.name);

    AppendU32(out, CountOf(image.strings));
    for (const auto& text : image.strings) PutString(out, text);

    AppendU32(out, CountOf(image.dataStatements));
    for (const auto& statement : image.dataStatements) {
        out.insert(out.end(), statement.record.begin(), statement.record.end());
    }
    for (const auto& statement : image.dataStatements) PutString(out, statement.text);

    // Written as stored rather than derived from the statement count, so an image breaking the 10
    // x D rule can be produced.
    AppendU32(out, image.variableSpaceSize);
    AppendU32(out, image.dataSpaceSize);

    AppendU32(out, CountOf(image.allocations));
    for (const auto& allocation : image.allocations) AppendU32(out, allocation.offset);
    for (const auto& allocation : image.allocations) AppendU32(out, allocation.kind);

    AppendU32(out, CountOf(image.structurePatterns));
    out.insert(out.end(), image.structurePatterns.begin(), image.structurePatterns.end());
    return out;
}

ParseResult ParseImage(const uint8_t* data, size_t size, ExeImage& image, ParseReport* report) {
    ParseReport local;
    // With no report asked for, a local one takes the details; both report and image are reset so
    // nothing from an earlier call remains.
    ParseReport& out = report ? *report : local;
    out = ParseReport{};
    image = ExeImage{};
    FieldReader in(data, size, out);
    if (!ReadFields(in, image)) {
        // A damaged read leaves the image empty rather than half filled.
        image = ExeImage{};
        return ParseResult::Damaged;
    }
    // Only a complete read records the end offset and trailing bytes.
    in.Finish();
    return ParseResult::Ok;
}

bool RefusesLoad(Fault fault) {
    switch (fault) {
        case Fault::ReferenceOutsideCode:
        case Fault::DataStatementOutOfRange:
        case Fault::AllocationOutsideVariables:
        // Exactly the four faults that CheckReferences, CheckAllocations and CheckDataSpace can
        // produce.
        case Fault::DataSpaceSizeMismatch: return true;
        default: return false;
    }
}

std::vector<FaultReport> CheckImage(const ExeImage& image, bool loadRulesOnly) {
    std::vector<FaultReport> faults;
    CheckReferences(image, faults);
    CheckAllocations(image, faults);
    CheckDataSpace(image, faults);
    if (loadRulesOnly) {
        // Every fault found so far is a load fault, so keeping the first answers the loader's only
        // question: whether there is any.
        if (faults.size() > 1) faults.resize(1);
        return faults;
    }
    CheckLinkRules(image, faults);
    return faults;
}

bool ReadLoadableImage(const uint8_t* data, size_t size, ExeImage& image) {
    if (ParseImage(data, size, image) != ParseResult::Ok) return false;
    if (!CheckImage(image, true).empty()) {
        image = ExeImage{};
        return false;
    }
    return true;
}

}  // namespace kesh::image
