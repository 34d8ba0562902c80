/* The floor for the reduction-run benchmark: the least any program can do for the same
 * result. For each source, copy it in the kernel (copy_file_range) to
 * <output folder>/<base name>_reduced.png, start the optimiser on the copy with
 * posix_spawn, and wait for it. Exits non-zero, saying why, at the first failure.
 *
 * Usage: reduction_floor <optimiser> <output folder> <source>...
 */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

/* Copies in a loop because copy_file_range may move fewer bytes than asked. It returns -1 if any
   open or fstat fails, if a call returns zero or an error before the fstat size is reached, or if
   closing the output fails. */
static int copy(const char* from, const char* to)
{
    int in = open(from, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -1;
    struct stat info;
    if (fstat(in, &info) != 0) {
        close(in);
        return -1;
    }
    int out = open(to, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return -1;
    }
    /* A source that shrinks during the copy leaves left above zero when a call returns 0, so the
       copy is reported as failed. */
    off_t left = info.st_size;
    while (left > 0) {
        ssize_t done = copy_file_range(in, NULL, out, NULL, (size_t)left, 0);
        if (done <= 0)
            break;
        left -= done;
    }
    close(in);
    return close(out) == 0 && left == 0 ? 0 : -1;
}

int main(int argc, char** argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: reduction_floor <optimiser> <output folder> <source>...\n");
        return 2;
    }
    /* The file actions send the child's stdin, stdout and stderr to /dev/null, so only its exit
       status counts. They are built once and reused for every spawn. */
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);

    for (int i = 3; i < argc; ++i) {
        const char* name = strrchr(argv[i], '/');
        name = name ? name + 1 : argv[i];
        const char* dot = strrchr(name, '.');
        /* The output name is cut at the last dot: "dir/a.b.png" becomes "a.b_reduced.png". A name
           whose only dot is its first character, such as ".hidden", is kept whole. */
        int base = dot && dot != name ? (int)(dot - name) : (int)strlen(name);
        char output[PATH_MAX];
        /* snprintf returns the length it would have written, so a value of PATH_MAX or more means
           the path was truncated. */
        if (snprintf(output, sizeof output, "%s/%.*s_reduced.png", argv[2], base, name) >= (int)sizeof output) {
            fprintf(stderr, "reduction_floor: path too long for %s\n", argv[i]);
            return 1;
        }
        if (copy(argv[i], output) != 0) {
            fprintf(stderr, "reduction_floor: cannot copy %s: %s\n", argv[i], strerror(errno));
            return 1;
        }
        /* The optimiser's only argument is the copy's path, so it works on the copy and leaves the
           source unchanged. */
        char* args[] = {argv[1], output, NULL};
        pid_t child;
        int error = posix_spawn(&child, argv[1], &quiet, NULL, args, environ);
        if (error != 0) {
            fprintf(stderr, "reduction_floor: cannot start %s: %s\n", argv[1], strerror(error));
            return 1;
        }
        int status;
        /* waitpid is retried when a signal interrupts it; any other error stops the run. */
        while (waitpid(child, &status, 0) < 0) {
            if (errno != EINTR) {
                perror("reduction_floor: waitpid");
                return 1;
            }
        }
        /* Death by a signal and a non-zero exit both count as a failure. */
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            fprintf(stderr, "reduction_floor: the optimiser failed on %s\n", output);
            return 1;
        }
    }
    posix_spawn_file_actions_destroy(&quiet);
    return 0;
}
