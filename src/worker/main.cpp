/*
 * Starts the engine worker; run() parses options, then serves requests.
 */
#include "worker/Startup.h"

int main(int argc, char** argv)
{
    return Worker::run(argc, argv);
}
