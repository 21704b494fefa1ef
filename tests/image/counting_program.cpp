/*
 * Registers four functions, two strings and two variables with the builder and sets error text 9,
 * then emits statements 10 to 14 and returns the ids, so each caller can append its own ending to
 * the same builder.
 */
#include "tests/image/counting_program.h"

#include "testkit/standins/standin_names.h"

namespace kesh::test {

CountingProgram BeginCountingProgram(testkit::ProgramBuilder& p, uint32_t pluginSlot) {
    CountingProgram ids{};
    ids.print = p.AddFunction(1, standin::kPrintExport);
    ids.add = p.AddFunction(1, standin::kAddExport);
    // Only the value function is looked up in pluginSlot; the other three come from slot 1.
    ids.value = p.AddFunction(pluginSlot, standin::kPluginValueExport);
    ids.setError = p.AddFunction(1, standin::kSetErrorExport);
    ids.hello = p.AddString("hello");
    ids.skipped = p.AddString("skipped");
    ids.total = p.AddVariable();
    ids.fromPlugin = p.AddVariable();
    p.SetErrorText(9, "Bench error");

    p.Statement(10);
    p.Code().StoreConstant(ids.total, 5);
    p.Statement(11);
    p.Code().PushString(ids.hello);
    p.CallAndCheck(ids.print, 1);
    p.Statement(12);
    // Pushes 37, then the total, and stores add's result back into the total: 5 and 37 give the 42
    // that statement 14 compares against.
    p.Code().PushConstant(37);
    p.Code().PushVariable(ids.total);
    p.CallAndCheck(ids.add, 2);
    p.Code().StoreVariable(ids.total);
    p.Statement(13);
    p.CallAndCheck(ids.value, 0);
    p.Code().StoreVariable(ids.fromPlugin);
    p.Statement(14);
    // The label is bound after the second print, so a total of 42 skips the "skipped" print.
    const testkit::Label over = p.Code().NewLabel();
    p.Code().CompareConstant(ids.total, 42);
    p.Code().JumpIfEqual(over);
    p.Code().PushString(ids.skipped);
    p.CallAndCheck(ids.print, 1);
    p.Code().Bind(over);
    return ids;
}

}  // namespace kesh::test
