#include "worker/Startup.h"

#include "worker/Protocol.h"
#include "worker/Serve.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace Worker {

namespace {

struct Arguments
{
    long long parent = 0;
    long long memoryLimit = 0;
    bool idleProcessors = false;
};

bool parse(int argc, char** argv, Arguments& arguments)
{
    for (int k = 1; k < argc; ++k) {
        const char* option = argv[k];
        if (std::strcmp(option, "--idle-processors") == 0) {
            arguments.idleProcessors = true;
            continue;
        }
        long long* value = std::strcmp(option, "--parent") == 0 ? &arguments.parent
            : std::strcmp(option, "--memory-limit") == 0        ? &arguments.memoryLimit
                                                                : nullptr;
        if (!value || ++k == argc)
            return false;
        char* end = nullptr;
        *value = std::strtoll(argv[k], &end, 10);
        if (*end != '\0' || *value <= 0)
            return false;
    }
    return true;
}

void limitMemory(long long bytes)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0)
        return;
    const rlim_t wanted = rlim_t(bytes);
    if (limit.rlim_max == RLIM_INFINITY || wanted < limit.rlim_max)
        limit.rlim_cur = wanted;
    ::setrlimit(RLIMIT_AS, &limit);
}

const std::atomic<int>* sharedIdleProcessors()
{
    static_assert(std::atomic<int>::is_always_lock_free);
    void* shared = ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ, MAP_SHARED, kIdleProcessorsDescriptor, 0);
    ::close(kIdleProcessorsDescriptor);
    return shared == MAP_FAILED ? nullptr : static_cast<const std::atomic<int>*>(shared);
}

// Memory that runs out where no answer can be given (an exception that escapes a thread
// or a function that may not throw) ends the worker with an exit status that says so,
// instead of an abort that reads as a crash.
[[noreturn]] void onTerminate()
{
    if (const std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::bad_alloc&) {
            std::_Exit(kOutOfMemoryExit);
        } catch (...) {
        }
    }
    std::abort();
}

} // namespace

int run(int argc, char** argv)
{
    Arguments arguments;
    if (!parse(argc, argv, arguments)) {
        std::fputs("usage: tamberlow-engine [--parent PID] [--memory-limit BYTES] [--idle-processors]\n", stderr);
        return 2;
    }
#ifdef __linux__
    // Ends with the batch however the batch ends, also by SIGKILL; a batch that is gone
    // already has nobody left to answer.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (arguments.parent > 0 && ::getppid() != pid_t(arguments.parent))
        return 0;
#endif
    // Ctrl-C and a closed terminal reach the whole process group: the batch decides what
    // becomes of the file, and ends this worker itself.
    std::signal(SIGINT, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);
    if (arguments.memoryLimit > 0)
        limitMemory(arguments.memoryLimit);
    std::set_terminate(onTerminate);
    return serve(STDIN_FILENO, STDOUT_FILENO, arguments.idleProcessors ? sharedIdleProcessors() : nullptr);
}

} // namespace Worker
