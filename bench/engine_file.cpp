// Runs the PNG engine on one file and writes the result, verified as the program verifies
// its outputs: same pixels, every ancillary chunk kept, never larger.
//
//     engine_file LEVEL INPUT OUTPUT
//
// Prints "input-size output-size status method"; exits 1 when the output fails a check.
#include "check/ExactCheck.h"
#include "engine/Engine.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

const char* statusName(Engine::Result::Status status)
{
    switch (status) {
    case Engine::Result::Status::Smaller:
        return "smaller";
    case Engine::Result::Status::Unchanged:
        return "unchanged";
    case Engine::Result::Status::Animated:
        return "animated";
    case Engine::Result::Status::Invalid:
        return "invalid";
    }
    return "";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::cerr << "usage: engine_file LEVEL INPUT OUTPUT\n";
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.eof() && !in) {
        std::cerr << argv[2] << ": cannot read\n";
        return 1;
    }
    const Engine::Result result = Engine::optimise(source, {std::atoi(argv[1]), 1});
    if (result.status == Engine::Result::Status::Invalid) {
        std::cout << source.size() << ' ' << source.size() << " invalid " << result.error << '\n';
        return 0;
    }
    const bool failed = result.bytes.size() > source.size()
        || Check::compare(source, result.bytes) != Check::Verdict::Same
        || !Engine::ancillaryChunksKept(source, result.bytes);
    std::ofstream(argv[3], std::ios::binary)
        .write(reinterpret_cast<const char*>(result.bytes.data()), std::streamsize(result.bytes.size()));
    std::cout << source.size() << ' ' << result.bytes.size() << ' ' << statusName(result.status) << ' ' << result.method
              << '\n';
    if (failed)
        std::cerr << argv[2] << ": the output fails verification\n";
    return failed ? 1 : 0;
}
