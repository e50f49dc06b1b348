#pragma once
// How the process's heap grows: in large steps of address space, so that building tens of
// megabytes of records from a long server answer does not ask the system for more memory
// thousands of times.

namespace kest::platform {

// Called once at a program's start, before its threads. Does nothing where the C library has
// no such setting.
void GrowHeapInLargeSteps();

}  // namespace kest::platform
