// Built against the worker alone, on purpose: the layers test expects the compiler to fail
// here, since the engine's users see its public header and nothing of its insides.
#include "deflate/Deflater.h"
#include "engine/Engine.h"

int main()
{
    return int(Engine::Deflater::compress({}, 1).size());
}
