#pragma once
// What the reader program takes on before it looks at its input, so that a model that takes over
// the model library still cannot reach far:
// - an address-space limit (memory beyond it is refused; an allocation that fails ends the
//   program with kModelReaderOutOfMemory, which the application reports as "needs more than N
//   MB");
// - a CPU-time limit (the kernel stops it with SIGXCPU);
// - no core files, and no life beyond the application that started it;
// - no network: a seccomp filter refuses every new socket (and the program inherits none). It
//   needs no privileges and works in containers, where a network namespace of its own often
//   cannot be had; the filter stays in force across exec.
// File reads stay confined by the reader itself (SceneConversion), as they were in the
// application.

namespace vv::modelreader {

// Returns false (after saying why on standard error) when a limit could not be set.
bool enterSandbox(unsigned memoryMegabytes, unsigned cpuSeconds);

} // namespace vv::modelreader
