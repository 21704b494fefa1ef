/*
 * Fills a CoreEntryPoints from the core library's exports, one lookup per member by the decorated
 * names in core_interface.h, each cast to that member's own function type.
 */
#include "image/core_entry_points_win32.h"

#include "image/core_interface.h"

namespace kesh {
namespace {

// Fn is deduced from the member passed in, so each export is cast to the type that field declares.
template <typename Fn>
void LookUp(HMODULE module, const char* name, Fn& entry) {
    entry = LookUpExport<Fn>(module, name);
}

}  // namespace

// Every member is written, so a null core or a missing export leaves null there even where an
// earlier call had set it.
void LookUpCoreEntryPoints(HMODULE core, CoreEntryPoints& e) {
    LookUp(core, core_export::GetGlobPtr, e.GetGlobPtr);
    LookUp(core, core_export::PassCmdLineHandlerPtr, e.PassCmdLineHandlerPtr);
    LookUp(core, core_export::PassErrorHandlerPtr, e.PassErrorHandlerPtr);
    LookUp(core, core_export::PassEscapePtr, e.PassEscapePtr);
    LookUp(core, core_export::PassBreakOutPtr, e.PassBreakOutPtr);
    LookUp(core, core_export::PassStructurePatterns, e.PassStructurePatterns);
    LookUp(core, core_export::PassDLLs, e.PassDLLs);
    LookUp(core, core_export::InitDisplay, e.InitDisplay);
    LookUp(core, core_export::CreateVariableSpace, e.CreateVariableSpace);
    LookUp(core, core_export::CreateDataSpace, e.CreateDataSpace);
    LookUp(core, core_export::PassDataStatementPtr, e.PassDataStatementPtr);
    LookUp(core, core_export::DeleteSingleVariableAllocation, e.DeleteSingleVariableAllocation);
    LookUp(core, core_export::UnDimDD, e.UnDimDD);
    LookUp(core, core_export::DeleteDataSpace, e.DeleteDataSpace);
    LookUp(core, core_export::DeleteVariableSpace, e.DeleteVariableSpace);
    LookUp(core, core_export::CloseDisplay, e.CloseDisplay);
}

}  // namespace kesh
