#include "host/application.hpp"

int main()
{
    orvalt::host::run();
}
