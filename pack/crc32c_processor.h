// What the processor's own file (crc32c_x86.cpp, or crc32c_no_hardware.cpp
// where there is no instruction to choose) gives the choice in crc32c.cpp.
#pragma once

namespace kesh::pack {

// True when the processor says it is QEMU's software emulation (the
// signature "TCGTCGTCGTCG" of its hypervisor leaf). Its crc32 instruction is
// a call into a helper for every word, about five times slower than the
// tables it runs as translated code (seen under qemu-i386 10 and Wine: about
// 100 MiB/s against 500). A hypervisor that runs the guest's instructions
// on the processor itself (KVM, Hyper-V, bhyve ...) signs otherwise and
// keeps the instruction's own speed. Always false where there is no
// instruction to choose.
bool Crc32cInstructionEmulated();

}  // namespace kesh::pack
