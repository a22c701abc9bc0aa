// The tarvex program: starts with the splash window, whose timer loads the main window.
#include "app/program.h"

int main(int argc, char* argv[])
{
    return program::Run(argc, argv);
}
