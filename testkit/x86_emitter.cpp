/*
 * Builds 32-bit x86 code byte by byte into m_code. Every four-byte operand whose value is known
 * only at link time is written as the kUnfilledField placeholder and recorded as a Reference,
 * which holds the placeholder's offset, its kind and a value. Jumps and calls to labels add a
 * Reference of kind kRefCodeTarget, tracked in two parallel lists of reference index and label id.
 * Finish copies the code and references out and gives each jump reference the offset of its label,
 * so every label must be bound by then.
 */
#include "testkit/x86_emitter.h"

#include <stdexcept>

#include "common/byte_cursor.h"

namespace kesh::testkit {

using namespace kesh::image;

void X86Emitter::Imm32(uint32_t value) {
    uint8_t bytes[4];
    StoreU32(bytes, value);
    m_code.insert(m_code.end(), bytes, bytes + 4);
}

// Returns the placeholder's offset. For example, PushString at code size 10 puts 0x68 at 10 and
// the field at 11, and records 11.
size_t X86Emitter::Field(uint32_t type, uint32_t value) {
    const size_t offset = m_code.size();
    Imm32(kUnfilledField);
    m_references.push_back({static_cast<uint32_t>(offset), type, value});
    return offset;
}

Label X86Emitter::NewLabel() {
    // Label ids are indices into m_labelOffsets, and -1 marks a label that is not bound yet.
    m_labelOffsets.push_back(-1);
    return Label{m_labelOffsets.size() - 1};
}

// Binding again moves the label. An id that was never handed out throws out_of_range.
void X86Emitter::Bind(Label label) { m_labelOffsets.at(label.id) = static_cast<long long>(m_code.size()); }

bool X86Emitter::IsBound(Label label) const { return m_labelOffsets.at(label.id) >= 0; }

size_t X86Emitter::OffsetOf(Label label) const {
    if (!IsBound(label)) throw std::logic_error("label not bound");
    return static_cast<size_t>(m_labelOffsets[label.id]);
}

void X86Emitter::StoreLineNumber(uint32_t line) { StoreConstant(kCellErrorLine, line); }

void X86Emitter::TestRuntimeError(Label errorExit) {
    // Emits cmp dword [runtime error cell], 0 with an 8-bit immediate, followed by a jne to
    // errorExit.
    Bytes({0x83, 0x3D});
    Field(kRefCell, kCellRuntimeError);
    Byte(0x00);
    JumpIfNotEqual(errorExit);
}

void X86Emitter::PushString(uint32_t stringIndex) {
    Byte(0x68);
    Field(kRefString, stringIndex);
}

void X86Emitter::PushConstant(uint32_t value) {
    Byte(0x68);
    Field(kRefConstant, value);
}

void X86Emitter::PushDataStatement(uint32_t index) {
    Byte(0x68);
    Field(kRefDataStatement, index);
}

void X86Emitter::PushVariable(uint32_t offset) {
    // push dword [cell] pushes the cell's value, while PushVariableAddress pushes the cell's
    // address.
    Bytes({0xFF, 0x35});
    Field(kRefCell, offset);
}

void X86Emitter::PushVariableAddress(uint32_t offset) {
    Byte(0x68);
    Field(kRefCell, offset);
}

void X86Emitter::PushCell(uint32_t cell) { PushVariableAddress(cell); }

void X86Emitter::PushEax() { Byte(0x50); }

void X86Emitter::CallFunction(uint32_t functionIndex) {
    // Loads the function's address into eax and emits call eax, so eax is overwritten.
    Byte(0xB8);
    Field(kRefFunction, functionIndex);
    Bytes({0xFF, 0xD0});
}

void X86Emitter::DropArguments(uint32_t count) {
    if (count == 0) return;
    // The 8-bit immediate is signed: 31 arguments give 124, while 32 would give 128 and read as
    // -128.
    if (count > 31) throw std::logic_error("too many arguments for add esp, imm8");
    Bytes({0x83, 0xC4, static_cast<uint8_t>(4 * count)});
}

void X86Emitter::Call(Label target) { JumpForm({0xE8}, target); }

void X86Emitter::LoadVariable(uint32_t offset) {
    Byte(0xA1);
    Field(kRefCell, offset);
}

void X86Emitter::StoreVariable(uint32_t offset) {
    Byte(0xA3);
    Field(kRefCell, offset);
}

void X86Emitter::StoreConstant(uint32_t offset, uint32_t value) {
    // Emits mov dword [cell], imm32, which takes two fields: the cell and then the constant.
    Bytes({0xC7, 0x05});
    Field(kRefCell, offset);
    Field(kRefConstant, value);
}

void X86Emitter::AddConstant(uint32_t offset, uint32_t value) {
    Bytes({0x81, 0x05});
    Field(kRefCell, offset);
    Field(kRefConstant, value);
}

void X86Emitter::CompareConstant(uint32_t offset, uint32_t value) {
    Bytes({0x81, 0x3D});
    Field(kRefCell, offset);
    Field(kRefConstant, value);
}

void X86Emitter::LoadConstant(uint32_t value) {
    Byte(0xB8);
    Field(kRefConstant, value);
}

void X86Emitter::Jump(Label target) { JumpForm({0xE9}, target); }
void X86Emitter::JumpIfEqual(Label target) { JumpForm({0x0F, 0x84}, target); }
void X86Emitter::JumpIfNotEqual(Label target) { JumpForm({0x0F, 0x85}, target); }
void X86Emitter::Return() { Byte(0xC3); }

void X86Emitter::JumpForm(std::initializer_list<uint8_t> opcode, Label target) {
    m_labelOffsets.at(target.id);  // an unknown label fails here, not at Finish
    Bytes(opcode);
    // The field's value stays 0 until Finish writes the label's code offset into it.
    Field(kRefCodeTarget, 0);
    m_labelRefs.push_back(m_references.size() - 1);
    m_labelOfRef.push_back(target.id);
}

void X86Emitter::Finish(std::vector<uint8_t>& code, std::vector<Reference>& references) const {
    // Const, so it can be called again; the code keeps its placeholders, and only the reference
    // values are filled.
    code = m_code;
    references = m_references;
    for (size_t i = 0; i < m_labelRefs.size(); ++i) {
        const long long target = m_labelOffsets[m_labelOfRef[i]];
        if (target < 0) throw std::logic_error("a jump names a label that was never bound");
        references[m_labelRefs[i]].value = static_cast<uint32_t>(target);
    }
}

}  // namespace kesh::testkit
