// veltrane-cli: the batch run and its tools without a display.
#include "Cli.h"

#include <iostream>
#include <unistd.h>

int main(int argc, char **argv)
{
    return veltrane::cli::runCli(argc, argv, std::cout, std::cerr, isatty(STDERR_FILENO) != 0);
}
