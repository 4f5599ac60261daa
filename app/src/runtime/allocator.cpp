#include "orvalt/runtime/allocator.hpp"

#include <malloc.h>

namespace orvalt::runtime {

void configure_allocator()
{
    // What a session's atoms and the answers made of them leave behind goes
    // back to the system. Buffers of a MiB and more get pages of their own,
    // freed with them: left to itself glibc raises that threshold each time
    // such a buffer is freed, and serves the next ones from a heap that keeps
    // what they leave. And the worker threads share two heaps rather than
    // one each, each of which would otherwise keep the high-water mark of the
    // largest answer its thread ever made. Opening and streaming sessions for
    // a quarter of an hour grew the process by a quarter; now it holds within
    // a few per cent of what the first session leaves (bench_page, memory
    // step). The price is the page faults of those fresh pages: a storm of
    // 100 MB answers takes about a tenth longer (bench_host_storm).
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_ARENA_MAX, 2);
}

}
