// The dated crash report written when a thrown exception escapes the run.
#pragma once

// Writes "CrashOn_MM_DD_YY.txt" into the current folder; reports nothing.
void WriteCrashReport();
