// For a program whose threads never wait on a yield alone: the server yields
// the processor once per configuration line, once per log line and between
// the steps of a configuration read, so that its other threads keep running
// during long work. On a machine busy with other processes the kernel charges
// each yield as a whole time slice used, and a test that reads the
// configuration thousands of times is then held back by its yields, not its
// work (minutes where it needs seconds). Waits in such a program also sleep
// or block, so they still end. Include this in exactly one file of the
// program: the definition takes the place of the C library's for the whole
// program.
#pragma once

extern "C" int sched_yield() noexcept {
    return 0;
}
