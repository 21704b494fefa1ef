// A small x86-32 emitter for the instruction forms a compiled program uses.
//
// Every 32-bit field that the linker fills is written as FF FF FF FF and
// recorded as a reference (offset, type, value), as the compiler does; the
// launcher then writes the resolved value into it. Jumps and calls name
// labels, which may be bound later: their references (type 5) carry the
// target's code offset, which Finish fills in.
//
// The code is entered as a plain cdecl function without arguments. The forms
// below use only eax (and the stack), so ebx, esi, edi and ebp are preserved;
// library functions are called cdecl, so the caller drops the arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "image/exe_image_format.h"

namespace kesh::testkit {

struct Label {
    size_t id = 0;
};

class X86Emitter {
public:
    // ---- raw material ----
    void Byte(uint8_t value) { m_code.push_back(value); }
    void Bytes(std::initializer_list<uint8_t> values) { m_code.insert(m_code.end(), values); }
    // A plain 32-bit immediate, not filled by the linker.
    void Imm32(uint32_t value);
    // Appends FF FF FF FF and records a reference to it; returns its code offset.
    size_t Field(uint32_t type, uint32_t value);
    size_t Size() const { return m_code.size(); }

    // ---- labels ----
    Label NewLabel();
    void Bind(Label label);  // at the current end of the code
    bool IsBound(Label label) const;
    size_t OffsetOf(Label label) const;  // only once bound

    // ---- statements ----
    // mov dword [error line cell], line          C7 05 <3:16> <4:line>
    void StoreLineNumber(uint32_t line);
    // cmp dword [runtime error cell], 0          83 3D <3:4> 00
    // jne errorExit                              0F 85 <5:errorExit>
    void TestRuntimeError(Label errorExit);

    // ---- arguments (pushed right to left, as cdecl wants) ----
    void PushString(uint32_t stringIndex);      // push <2:index>            68 ..
    void PushConstant(uint32_t value);          // push <4:value>            68 ..
    void PushDataStatement(uint32_t index);     // push <6:index> (record address in the data space)
    void PushVariable(uint32_t offset);         // push dword [<3:offset>]   FF 35 ..
    void PushVariableAddress(uint32_t offset);  // push <3:offset>           68 ..
    void PushCell(uint32_t cell);               // push address of a cell (4, 8, 12, 16)
    void PushEax();                             // push eax                  50

    // ---- calls ----
    // mov eax, <1:functionIndex>; call eax        B8 .. FF D0
    void CallFunction(uint32_t functionIndex);
    // add esp, 4 x count                          83 C4 ib (nothing for 0)
    void DropArguments(uint32_t count);
    void Call(Label target);  // call rel32               E8 <5:target>

    // ---- variables (byte offsets in the variable space; 4, 8, 12, 16 are cells) ----
    void LoadVariable(uint32_t offset);                     // mov eax, [<3:offset>]           A1 ..
    void StoreVariable(uint32_t offset);                    // mov [<3:offset>], eax           A3 ..
    void StoreConstant(uint32_t offset, uint32_t value);    // mov dword [<3:offset>], <4:value>
    void AddConstant(uint32_t offset, uint32_t value);      // add dword [<3:offset>], <4:value>
    void CompareConstant(uint32_t offset, uint32_t value);  // cmp dword [<3:offset>], <4:value>
    void LoadConstant(uint32_t value);                      // mov eax, <4:value>              B8 ..

    // ---- control ----
    void Jump(Label target);            // jmp rel32                E9 <5:target>
    void JumpIfEqual(Label target);     // je rel32                 0F 84 <5:target>
    void JumpIfNotEqual(Label target);  // jne rel32                0F 85 <5:target>
    void Return();                      // ret                      C3

    // Fills in the targets of the type-5 references. Throws std::logic_error
    // when a label was used but never bound.
    void Finish(std::vector<uint8_t>& code, std::vector<image::Reference>& references) const;

private:
    void JumpForm(std::initializer_list<uint8_t> opcode, Label target);

    std::vector<uint8_t> m_code;
    std::vector<image::Reference> m_references;
    std::vector<size_t> m_labelRefs;        // indices into m_references of type-5 references
    std::vector<size_t> m_labelOfRef;       // parallel: the label each names
    std::vector<long long> m_labelOffsets;  // -1 until bound
};

}  // namespace kesh::testkit
