/*
 * Sets up the allocator first, then hands control to the host.
 */
#include "application.hpp"

#include "orvalt/runtime/allocator.hpp"

int main()
{
    orvalt::runtime::configure_allocator();
    orvalt::host::run();
}
