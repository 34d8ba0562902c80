#!/usr/bin/env python3
"""Checks the scale-out recipes the project ships against the built program: the
Kubernetes Indexed Job's manifest is parsed and its command is one the program takes
(every option in its --help, one shard per completion index), the Containerfile installs
the program's own package on Debian 12, and every option that the README's recipes give
the program is one it knows.

usage: check_recipes.py SOURCE_DIR PROGRAM
"""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import yaml

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def body_of(resource):
    """A Kubernetes object's body: its one field beside the type and the metadata."""
    rest = [value for key, value in resource.items() if key not in ("apiVersion", "kind", "metadata", "status")]
    if len(rest) == 1 and isinstance(rest[0], dict):
        return rest[0]
    check(False, "an object of the manifest has no single body")
    return {}


def main():
    source, program = Path(sys.argv[1]), sys.argv[2]
    env = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent"}
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, env=env, check=True).stdout
    known = set(re.findall(r"--[a-z][a-z-]*", help_text)) | set(re.findall(r"(?<![\w-])-[a-zA-Z0-9]\b", help_text))

    job = yaml.safe_load((source / "packaging/kubernetes/tamberlow-job.yaml").read_text())
    check(job.get("apiVersion") == "batch/v1" and job.get("kind") == "Job", "the manifest is not a batch/v1 Job")
    body = body_of(job)
    check(body.get("completionMode") == "Indexed", "the Job is not Indexed")
    completions = body.get("completions")
    check(isinstance(completions, int) and completions > 0, "the Job has no number of completions")
    containers = body_of(body.get("template", {})).get("containers", [])
    check(len(containers) == 1, "the pod should run one container")
    command = [str(word) for word in containers[0].get("command", []) + containers[0].get("args", [])]
    check(command[:2] == ["tamberlow", "--batch"], "the command is not tamberlow --batch: %s" % command)
    for word in command:
        if word.startswith("-"):
            check(word.split("=")[0] in known, "the manifest gives an option --help does not list: " + word)
    shard = command[command.index("--shard") + 1] if "--shard" in command else ""
    check(shard == "$(JOB_COMPLETION_INDEX)/%s" % completions,
          "--shard should be $(JOB_COMPLETION_INDEX)/%s, one shard per completion, not %r" % (completions, shard))
    for option in ("--update", "--json-lines", "--output"):
        check(option in command, "the Job's command lacks " + option)
    # The command as each pod runs it, on an empty volume, is one the program carries out.
    with tempfile.TemporaryDirectory() as volume:
        for folder in ("photos", "reduced"):
            os.mkdir(os.path.join(volume, folder))
        for index in range(completions):
            words = [program] + [w.replace("$(JOB_COMPLETION_INDEX)", str(index)).replace("/data", volume)
                                 for w in command[1:]]
            result = subprocess.run(words, capture_output=True, text=True, env=env)
            check(result.returncode == 0, "shard %d's command fails: %s" % (index, result.stderr.strip()))
            check('"totals"' in result.stdout, "shard %d's command prints no totals" % index)

    containerfile = (source / "packaging/container/Containerfile").read_text()
    check(re.search(r"^FROM debian:12\s*$", containerfile, re.M), "the Containerfile does not start from debian:12")
    check(re.search(r"apt-get install .*tamberlow_\*\.deb", containerfile), "the Containerfile does not install the .deb")

    # The program's options in the README's command lines.
    readme = (source / "README.md").read_text()
    for block in re.findall(r"```(?:sh|bash)?\n(.*?)```", readme, re.S):
        for line in block.splitlines():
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
