#include "application.hpp"

int main()
{
    orvalt::host::run();
}
