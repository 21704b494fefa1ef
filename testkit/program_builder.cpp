/*
 * Collects an image's tables in m_image and its code in m_code. Each Add call returns the new
 * entry's zero-based index, which the code uses to refer to that entry. Build works on copies of
 * both, so more can be added afterwards. It ends the code with the error exit and a ret, and
 * derives the variable and data space sizes.
 */
#include "testkit/program_builder.h"

#include <algorithm>

#include "common/byte_cursor.h"

namespace kesh::testkit {

using namespace kesh::image;

ProgramBuilder& ProgramBuilder::Display(uint32_t mode, uint32_t width, uint32_t height, uint32_t depth) {
    m_image.displayMode = mode;
    m_image.displayWidth = width;
    m_image.displayHeight = height;
    m_image.displayDepth = depth;
    return *this;
}

ProgramBuilder& ProgramBuilder::Title(const std::string& title) {
    m_image.title.fill(0);
    // The title is zero-filled first, so a shorter title is padded with zeros; at most kTitleSize
    // bytes are copied.
    std::copy_n(title.begin(), std::min(title.size(), kTitleSize), m_image.title.begin());
    return *this;
}

uint32_t ProgramBuilder::AddLibrary(uint32_t slot, const std::string& name, uint32_t mark) {
    m_image.libraries.push_back({slot, name, mark});
    return static_cast<uint32_t>(m_image.libraries.size() - 1);
}

uint32_t ProgramBuilder::AddFunction(uint32_t slot, const std::string& exportName) {
    m_image.functions.push_back({slot, exportName});
    return static_cast<uint32_t>(m_image.functions.size() - 1);
}

uint32_t ProgramBuilder::AddString(const std::string& text) {
    m_image.strings.push_back(text);
    return static_cast<uint32_t>(m_image.strings.size() - 1);
}

void ProgramBuilder::SetErrorText(uint32_t number, const std::string& text) {
    // The table grows with empty texts: SetErrorText(3, "x") on an empty table gives four texts,
    // the first three empty. A number already present is overwritten.
    if (m_image.errorTexts.size() <= number) m_image.errorTexts.resize(size_t{number} + 1);
    m_image.errorTexts[number] = text;
}

uint32_t ProgramBuilder::AddDataStatement(uint8_t type, uint32_t value, const std::string& text) {
    DataStatement statement;
    statement.record[0] = type;
    // Byte 0 holds the type and the value goes at kDataRecordValueOffset; the record's other bytes
    // keep DataStatement's defaults.
    StoreU32(statement.record.data() + kDataRecordValueOffset, value);
    statement.text = text;
    m_image.dataStatements.push_back(statement);
    return static_cast<uint32_t>(m_image.dataStatements.size() - 1);
}

uint32_t ProgramBuilder::AddVariable(uint32_t size) {
    // Offsets follow one another from 20: AddVariable() then AddVariable(8) return 20 and 24, and
    // the next starts at 32.
    const uint32_t offset = m_nextVariable;
    m_nextVariable += size;
    m_hasVariables = true;
    return offset;
}

void ProgramBuilder::AddAllocation(uint32_t variableOffset, uint32_t kind) {
    m_image.allocations.push_back({variableOffset, kind});
}

void ProgramBuilder::SetStructurePatterns(const std::vector<uint8_t>& patterns) {
    m_image.structurePatterns = patterns;
}

Label ProgramBuilder::ErrorExit() {
    // The label is made on the first call only, so every CallAndCheck jumps to the same exit.
    if (!m_hasErrorExit) {
        m_errorExit = m_code.NewLabel();
        m_hasErrorExit = true;
    }
    return m_errorExit;
}

void ProgramBuilder::CallAndCheck(uint32_t functionIndex, uint32_t argumentCount) {
    m_code.CallFunction(functionIndex);
    m_code.DropArguments(argumentCount);
    m_code.TestRuntimeError(ErrorExit());
}

ExeImage ProgramBuilder::Build() const {
    ExeImage image = m_image;
    // A builder with no code and no error exit leaves the image's code and references as m_image
    // holds them.
    if (m_code.Size() != 0 || m_hasErrorExit) {
        X86Emitter code = m_code;  // the builder stays usable after Build
        // The label is bound just before the ret, so error jumps and statements that fall through
        // both end there.
        if (m_hasErrorExit) code.Bind(m_errorExit);
        code.Return();
        code.Finish(image.code, image.references);
    }
    // A builder that reserved no variable reports 0, not the starting offset 20.
    image.variableSpaceSize = m_hasVariables ? m_nextVariable : 0;
    // Three data statements, for example, give three times kDataRecordSize.
    image.dataSpaceSize = static_cast<uint32_t>(kDataRecordSize * image.dataStatements.size());
    return image;
}

}  // namespace kesh::testkit
