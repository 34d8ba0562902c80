#!/usr/bin/env python3
"""Checks the scale-out recipes the project ships against the built program. The
Kubernetes Indexed Job's manifest is parsed, and the command of each of its pods is run
as user 1000, as the Job runs it, on a volume without the output folder. Each run must
make the output folder, end with 0 although one file cannot be reduced, keep its JSON
lines apart from its standard error, and together with the others reduce every file
once; each pod runs as many jobs as it asks for processors. The README's wait for the
Job ends when the Job fails as well as when it completes. The Containerfile installs the
program's own package on Debian 12 from a build context that holds only the package, and
every option that the README's command lines give the program is one it knows. (The
Slurm recipe runs on a real Slurm: check_slurm.py.)

usage: check_recipes.py SOURCE_DIR PROGRAM
"""
import math
import os
import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import yaml

from recipes import check, check_options, check_shard_runs, install_program, known_options, make_volume, \
    program_words, report_and_exit_status

# The user the Job's pods run as; the volume is theirs, as the Job's fsGroup makes it.
USER = 1000


def run_as_user(argv, env):
    """Runs argv as the pods' user: as root through setpriv, otherwise as whoever runs
    the check, who is no more privileged than that."""
    if os.geteuid() == 0:
        argv = ["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups"] + argv
    return subprocess.run(argv, capture_output=True, text=True, env=env, cwd="/")


def cpus(quantity):
    """A Kubernetes CPU quantity ("2", 2, "500m") in processors."""
    text = str(quantity)
    return int(text[:-1]) / 1000 if text.endswith("m") else float(text)


def check_kubernetes(source, known, bin_folder):
    job = yaml.safe_load((source / "packaging/kubernetes/tamberlow-job.yaml").read_text())
    check(job.get("apiVersion") == "batch/v1" and job.get("kind") == "Job", "the manifest is not a batch/v1 Job")
    body = job.get("spec", {})
    check(body.get("completionMode") == "Indexed", "the Job is not Indexed")
    completions = body.get("completions")
    if not check(isinstance(completions, int) and completions > 0, "the Job has no number of completions"):
        return
    pod = body.get("template", {}).get("spec", {})
    containers = pod.get("containers", [])
    if not check(len(containers) == 1, "the pod should run one container"):
        return
    container = containers[0]
    # A command line the program refuses fails the Job at once rather than being retried.
    rules = body.get("podFailurePolicy", {}).get("rules", [])
    check(any(rule.get("action") == "FailJob" and rule.get("onExitCodes", {}).get("operator") == "In"
              and 2 in rule.get("onExitCodes", {}).get("values", [])
              and rule.get("onExitCodes", {}).get("containerName") == container.get("name") for rule in rules),
          "the Job's podFailurePolicy does not fail the Job on exit status 2")
    check(pod.get("securityContext", {}).get("runAsUser") == USER, "the pod does not run as user %d" % USER)
    command = [str(word) for word in container.get("command", []) + container.get("args", [])]
    if not check(command[:2] == ["/bin/sh", "-c"] and len(command) == 3,
                 "the pod's command is not one shell script: %s" % command):
        return
    script = command[2]
    words = program_words(script)
    check(words[:2] == ["tamberlow", "--batch"], "the pod does not run tamberlow --batch: %s" % words)
    check_options("the manifest", words, known, ("--update", "--json-lines", "--output", "--failures-exit-zero"))
    shard = words[words.index("--shard") + 1] if "--shard" in words else ""
    check(shard == "$JOB_COMPLETION_INDEX/%d" % completions,
          "--shard should be $JOB_COMPLETION_INDEX/%d, one shard per completion, not %r" % (completions, shard))
    jobs_environment = check_jobs(container, words)
    output = words[words.index("--output") + 1] if "--output" in words else ""
    report = re.search(r">\s*\"?(/data/[^\"\s]+)", script)
    if not check(report and output.startswith("/data/"), "the pod writes no report on the volume"):
        return
    report_path = report.group(1)

    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        volume = Path(folder) / "volume"
        pictures = make_volume(volume, "photos", (USER, USER))
        runs = []
        for index in range(completions):
            env = {"PATH": "%s:/usr/bin:/bin" % bin_folder, "HOME": "/nonexistent", "JOB_COMPLETION_INDEX": str(index)}
            env.update(jobs_environment)
            runs.append(run_as_user(["/bin/sh", "-c", script.replace("/data", str(volume))], env))
        reports = [report_path.replace("$JOB_COMPLETION_INDEX", str(k))[len("/data/"):] for k in range(completions)]
        check_shard_runs("pod", runs, volume, output[len("/data/"):], reports, pictures)


def check_jobs(container, words):
    """A pod runs as many jobs as it asks for processors: without --jobs the program would
    start one for each of the node's cores, whatever the pod asked for. --jobs is the
    request itself, rounded up, or a variable that the downward API sets to it. Answers
    the environment the pod's command has."""
    request = container.get("resources", {}).get("requests", {}).get("cpu")
    if not check(request is not None, "the pod asks for no processors"):
        return {}
    wanted = str(math.ceil(cpus(request)))
    jobs = words[words.index("--jobs") + 1] if "--jobs" in words else ""
    variable = re.fullmatch(r"\$\{?(\w+)\}?", jobs)
    if not variable:
        check(jobs == wanted, "--jobs should be %s, the pod's CPU request of %s, not %r" % (wanted, request, jobs))
        return {}
    sources = [entry.get("valueFrom", {}).get("resourceFieldRef", {}) for entry in container.get("env", [])
               if entry.get("name") == variable.group(1)]
    check(sources and sources[0].get("resource") == "requests.cpu" and str(sources[0].get("divisor", "1")) == "1"
          and sources[0].get("containerName", container.get("name")) == container.get("name"),
          "--jobs %s should be the container's requests.cpu in whole processors (divisor 1)" % jobs)
    # What Kubernetes sets: the request in whole processors, rounded up.
    return {variable.group(1): wanted}


def running(pid):
    """Whether the process runs: a process that has ended but that no one has reaped yet
    (its parent gone, and this machine's first process slow to) has ended."""
    try:
        with open("/proc/%d/stat" % pid) as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return False


def check_wait(readme):
    """The README's wait for the Job ends as soon as the Job completes (status 0) or fails
    (status 1), and leaves no kubectl waiting behind. Run with bash, the shell it names,
    and a stand-in kubectl whose Job ends either way a moment after the wait starts."""
    blocks = [block for block in re.findall(r"```(?:sh|bash)?\n(.*?)```", readme, re.S) if "kubectl wait" in block]
    if not check(len(blocks) == 1, "the README should have one block that waits for the Job"):
        return
    with tempfile.TemporaryDirectory() as folder:
        kubectl = Path(folder) / "kubectl"
        kubectl.write_text("""#!/bin/sh
# kubectl wait --for=condition=C --timeout=T job/...: the Job ends with the condition in
# JOB_ENDS a second after the wait starts; a wait for another condition lasts until killed.
for argument; do
    case $argument in
        --for=condition=*) condition=${argument#--for=condition=} ;;
        --timeout=*) timeout=${argument#--timeout=} ;;
    esac
done
echo $$ >> "$WAITERS"
[ "$timeout" = 0 ] || sleep 1
if [ "$(echo "$condition" | tr A-Z a-z)" = "$JOB_ENDS" ]; then
    echo "job.batch/tamberlow condition met"
    exit 0
fi
[ "$timeout" = 0 ] && { echo "error: timed out waiting for the condition on jobs/tamberlow" >&2; exit 1; }
exec sleep 600
""")
        kubectl.chmod(0o755)
        for ends, status, ended in (("complete", 0, "completed"), ("failed", 1, "failed")):
            waiters = Path(folder) / ("waiters-" + ends)
            env = {"PATH": "%s:/usr/bin:/bin" % folder, "HOME": "/nonexistent", "JOB_ENDS": ends, "WAITERS": str(waiters)}
            started = time.monotonic()
            try:
                result = subprocess.run(["/bin/bash", "-c", blocks[0]], capture_output=True, text=True, env=env,
                                        timeout=60)
                check(result.returncode == status, "the README's wait ends with %d when the Job has %s, not %d: %s"
                      % (status, ended, result.returncode, result.stderr.strip()))
                took = time.monotonic() - started
                check(took < 30, "the README's wait took %.0f s after the Job had %s" % (took, ended))
            except subprocess.TimeoutExpired:
                check(False, "the README's wait goes on after the Job has %s" % ended)
            started = [int(line) for line in waiters.read_text().split()] if waiters.exists() else []
            left = [pid for pid in started if running(pid)]
            for pid in left:
                os.kill(pid, 9)
            check(not left, "the README's wait leaves a kubectl waiting after the Job has %s" % ended)


def check_container(source, readme):
    containerfile = (source / "packaging/container/Containerfile").read_text()
    check(re.search(r"^FROM debian:12\s*$", containerfile, re.M), "the Containerfile does not start from debian:12")
    check(re.search(r"apt-get install .*tamberlow_\*\.deb", containerfile), "the Containerfile does not install the .deb")
    # The context is the folder make package leaves the package alone in, not the build folder.
    builds = re.findall(r"podman build .*-f packaging/container/Containerfile .*?(\S+)\s*$", readme, re.M)
    check(builds == ["build/package/"], "the README's podman build should use build/package/ as context: %s" % builds)
    makefile = (source / "Makefile").read_text()
    rule = re.search(r"^package:.*\n((?:\t.*\n)+)", makefile, re.M)
    check(rule and re.search(r"mv tamberlow_\*\.deb package/", rule.group(1)),
          "make package does not move the package alone into build/package/")


def main():
    source, program = Path(sys.argv[1]), sys.argv[2]
    known = known_options(program)
    readme = (source / "README.md").read_text()

    with tempfile.TemporaryDirectory() as bin_folder:
        install_program(program, bin_folder)
        check_kubernetes(source, known, bin_folder)
    check_wait(readme)
    check_container(source, readme)

    # Every line of every pod's log, which kubectl logs -l cuts to ten without --tail.
    logs = re.findall(r"^kubectl logs .*$", readme, re.M)
    check(logs and all("--tail=-1" in line for line in logs), "the README's kubectl logs does not gather every line")

    # The program's options in the README's command lines, continued lines joined.
    for block in re.findall(r"```(?:sh|bash)?\n(.*?)```", readme, re.S):
        for line in block.replace("\\\n", " ").splitlines():
            line = line.split("#")[0] if not line.lstrip().startswith("#SBATCH") else ""
            for match in re.finditer(r"\btamberlow\b((?:\s+(?:\"[^\"]*\"|'[^']*'|[^\s|;&>]+))*)", line):
                for word in match.group(1).split():
                    if word.startswith("-") and word != "-":
                        check(word.split("=")[0] in known, "the README gives tamberlow an unknown option: " + word)

    return report_and_exit_status()


if __name__ == "__main__":
    sys.exit(main())
