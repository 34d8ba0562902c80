/*
 * Passes the arguments to the application's start-up and returns its exit code.
 */
#include "app/Application.h"

int main(int argc, char** argv)
{
    return App::runTamberlow(argc, argv);
}
