/*
 * Sets up the HTTP globals before any test runs.
 */
#include <gtest/gtest.h>

#include "orvalt/veltis/client.hpp"

int main(int argc, char** argv)
{
    orvalt::veltis::init_http_globals();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
