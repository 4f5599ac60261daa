#pragma once

namespace orvalt::runtime {

// The allocator settings of the program, made once at the start of main
// before any other thread runs. Benchmarks that measure a part of the
// program call it too, so that they measure what the program does.
void configure_allocator();

}
