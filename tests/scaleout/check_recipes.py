#!/usr/bin/env python3
"""Checks the scale-out recipes the project ships against the built program. The
Kubernetes Indexed Job's manifest is parsed, and the command of each of its pods is run
as user 1000, as the Job runs it, on a volume without the output folder; so is the
README's Slurm array script for each of its tasks. Each run must make the output folder,
end with 0 although one file cannot be reduced, keep its JSON lines apart from its
standard error, and together with the others reduce every file once. The Containerfile
installs the program's own package on Debian 12 from a build context that holds only the
package, and every option that the README's command lines give the program is one it
knows.

usage: check_recipes.py SOURCE_DIR PROGRAM
"""
import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib
from pathlib import Path

import yaml

failures = []

# The user the Job's pods run as; the volume is theirs, as the Job's fsGroup makes it.
USER = 1000


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def png(width, height, seed):
    """A PNG stored without compression, which the program always makes smaller."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 7 + y * seed) % 256 for x in range(width * 3)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b"")


def make_volume(root, photos):
    """A volume with a tree of pictures below photos, one of them no picture, and no
    output folder; owned by the pods' user. Answers the pictures' paths below photos."""
    pictures = ["a.png", "b.png", "sub/c.png", "sub/deeper/d.png", "e.png", "sub/f.png"]
    for k, name in enumerate(pictures):
        path = root / photos / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png(12, 10, k + 3))
    (root / photos / "broken.png").write_bytes(b"not a picture\n")
    if os.geteuid() == 0:
        for folder, names, files in os.walk(root):
            for name in [folder] + [os.path.join(folder, n) for n in names + files]:
                os.chown(name, USER, USER)
    return pictures


def run_as_user(argv, env):
    """Runs argv as the pods' user: as root through setpriv, otherwise as whoever runs
    the check, who is no more privileged than that."""
    if os.geteuid() == 0:
        argv = ["setpriv", "--reuid=%d" % USER, "--regid=%d" % USER, "--clear-groups"] + argv
    return subprocess.run(argv, capture_output=True, text=True, env=env, cwd="/")


def check_shard_runs(what, runs, volume, output, reports, pictures):
    """The runs of every shard: each ends with 0, writes its JSON lines to its report and
    only failures and notes to standard error; together they take every file once and
    reduce every picture into the output folder they made."""
    files = 0
    sources = []
    for index, result in enumerate(runs):
        check(result.returncode == 0, "%s %d ends with %d: %s" % (what, index, result.returncode, result.stderr.strip()))
        check(result.stdout == "", "%s %d writes to standard output: %r" % (what, index, result.stdout[:200]))
        for line in result.stderr.splitlines():
            check(line.startswith("tamberlow: ") and "{" not in line,
                  "%s %d writes more than failures to standard error: %r" % (what, index, line))
        report = volume / reports[index]
        if not check(report.is_file(), "%s %d left no report at %s" % (what, index, reports[index])):
            continue
        lines = [json.loads(line) for line in report.read_text().splitlines()]
        if not check(lines and "totals" in lines[-1], "%s %d's report has no totals" % (what, index)):
            continue
        files += lines[-1]["totals"]["files"]
        sources += [line["source"] for line in lines[:-1]]
    check(files == len(pictures) + 1, "the %ss took %d files between them, not %d" % (what, files, len(pictures) + 1))
    check(len(sources) == len(set(sources)), "a file was taken by two %ss" % what)
    check(any("broken.png" in result.stderr for result in runs), "no %s named the broken file on standard error" % what)
    for picture in pictures:
        reduced = volume / output / (picture[:-4] + "_reduced.png")
        check(reduced.is_file(), "the %ss did not make %s" % (what, reduced.relative_to(volume)))


def program_words(script):
    """The words of the tamberlow command in a shell script, up to a redirection or the
    end of the command."""
    words = shlex.split(script.replace("\\\n", " "), comments=True)
    if "tamberlow" not in words:
        return []
    words = words[words.index("tamberlow"):]
    for k, word in enumerate(words):
        if word.startswith(">") or word in ("&&", "||", ";", "|"):
            return words[:k]
    return words


def check_options(where, words, known, required):
    for word in words:
        if word.startswith("-") and word != "-":
            check(word.split("=")[0] in known, "%s gives an option --help does not list: %s" % (where, word))
    for option in required:
        check(option in words, "%s lacks %s" % (where, option))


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
    output = words[words.index("--output") + 1] if "--output" in words else ""
    report = re.search(r">\s*\"?(/data/[^\"\s]+)", script)
    if not check(report and output.startswith("/data/"), "the pod writes no report on the volume"):
        return
    report_path = report.group(1)

    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        volume = Path(folder) / "volume"
        pictures = make_volume(volume, "photos")
        runs = []
        for index in range(completions):
            env = {"PATH": "%s:/usr/bin:/bin" % bin_folder, "HOME": "/nonexistent", "JOB_COMPLETION_INDEX": str(index)}
            runs.append(run_as_user(["/bin/sh", "-c", script.replace("/data", str(volume))], env))
        reports = [report_path.replace("$JOB_COMPLETION_INDEX", str(k))[len("/data/"):] for k in range(completions)]
        check_shard_runs("pod", runs, volume, output[len("/data/"):], reports, pictures)


def check_slurm(readme, known, bin_folder):
    scripts = [block for block in re.findall(r"```(?:sh|bash)?\n(.*?)```", readme, re.S) if "#SBATCH" in block]
    if not check(len(scripts) == 1, "the README has no Slurm script"):
        return
    script = scripts[0]
    array = re.search(r"^#SBATCH --array=(\d+)-(\d+)\s*$", script, re.M)
    cpus = re.search(r"^#SBATCH --cpus-per-task=(\d+)\s*$", script, re.M)
    if not check(array and cpus, "the Slurm script names no array or processors per task"):
        return
    tasks = range(int(array.group(1)), int(array.group(2)) + 1)
    words = program_words(script)
    check_options("the Slurm script", words, known, ("--update", "--json-lines", "-o", "--failures-exit-zero"))
    shard = words[words.index("--shard") + 1] if "--shard" in words else ""
    check(shard == "$SLURM_ARRAY_TASK_ID/%d" % len(tasks),
          "--shard should be $SLURM_ARRAY_TASK_ID/%d, one shard per task, not %r" % (len(tasks), shard))
    output = words[words.index("-o") + 1] if "-o" in words else ""
    report = re.search(r">\s*\"?(/shared/[^\"\s]+)", script)
    if not check(report and output.startswith("/shared/"), "the Slurm script writes no report on the shared volume"):
        return

    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        volume = Path(folder) / "shared"
        pictures = make_volume(volume, "photos")
        job = Path(folder) / "job.sh"
        job.write_text(script.replace("/shared", str(volume)))
        job.chmod(0o755)
        runs = []
        for task in tasks:
            env = {"PATH": "%s:/usr/bin:/bin" % bin_folder, "HOME": "/nonexistent",
                   "SLURM_ARRAY_TASK_ID": str(task), "SLURM_CPUS_PER_TASK": cpus.group(1)}
            runs.append(run_as_user(["/bin/bash", str(job)], env))
        reports = [report.group(1).replace("$SLURM_ARRAY_TASK_ID", str(k))[len("/shared/"):] for k in tasks]
        check_shard_runs("task", runs, volume, output[len("/shared/"):], reports, pictures)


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
    env = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent"}
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, env=env, check=True).stdout
    known = set(re.findall(r"--[a-z][a-z-]*", help_text)) | set(re.findall(r"(?<![\w-])-[a-zA-Z0-9]\b", help_text))
    readme = (source / "README.md").read_text()

    with tempfile.TemporaryDirectory() as bin_folder:
        # A copy the pods' user can reach wherever the build folder is, with the engine's
        # worker beside it, as in the program folder.
        os.chmod(bin_folder, 0o755)
        shutil.copy(program, os.path.join(bin_folder, "tamberlow"))
        shutil.copy(Path(program).with_name("tamberlow-engine"), os.path.join(bin_folder, "tamberlow-engine"))
        check_kubernetes(source, known, bin_folder)
        check_slurm(readme, known, bin_folder)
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

    for failure in failures:
        print("FAIL:", failure)
    print("%d problems" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
