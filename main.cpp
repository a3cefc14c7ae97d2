// Kestrane's entry point: everything is in form/Startup.
#include "form/Startup.h"

int main(int argc, char* argv[])
{
    return kestrane::RunKestrane(argc, argv);
}
