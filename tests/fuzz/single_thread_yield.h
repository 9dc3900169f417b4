// For a fuzz program that runs the server's code on one thread: the server
// yields the processor once per configuration line and once per log line so
// its other threads keep running during long readings. Here there are none,
// so each yield only hands the core to other processes on the machine and
// costs a system call; with a few hundred per input that is most of an
// input's time. Include this in exactly one file of the program: the
// definition takes the place of the C library's for the whole program.
#pragma once

extern "C" int sched_yield() noexcept {
    return 0;
}
