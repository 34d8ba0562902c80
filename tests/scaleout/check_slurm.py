#!/usr/bin/env python3
"""Runs the README's Slurm job array on a real Slurm: a one-node cluster of its own
(munged, slurmctld and slurmd from Debian's munge and slurm-wlm, started here in a
temporary folder, on ports of their own, and stopped at the end however the check ends).
The script is submitted with sbatch, as it stands, by an unprivileged user on a volume
without the output folder, and waited for. Every task must end with 0 although one file
cannot be reduced, leave only failures and notes in its output file (its standard
error), write its JSON lines to its own report, and together with the others reduce
every file once.

The daemons need root: as another user, or without the programs, the check is skipped
(exit status 77) with a line saying why.

usage: check_slurm.py SOURCE_DIR PROGRAM
"""
import ctypes
import os
import pwd
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import types
from pathlib import Path

from recipes import check, check_options, check_shard_runs, install_program, known_options, make_volume, \
    program_words, report_and_exit_status

SKIPPED = 77
# The unprivileged user who submits the job; every Debian system has it.
SUBMITTER = "nobody"
PROGRAMS = ("munged", "munge", "slurmctld", "slurmd", "sbatch", "scontrol", "scancel", "setpriv")
# How long the daemons may take to start, and the job to run.
START_SECONDS = 60
JOB_SECONDS = 300
ENDED = {"COMPLETED", "FAILED", "CANCELLED", "TIMEOUT", "NODE_FAIL", "OUT_OF_MEMORY", "BOOT_FAIL", "DEADLINE",
         "PREEMPTED"}


class ClusterError(Exception):
    pass


def become_subreaper():
    """The processes the daemons leave behind (slurmstepd goes into the background) become
    this check's children rather than the first process's, which in a container may never
    reap them: the check ends them as it stops the daemons."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def end_orphans(seconds=10):
    """Ends and reaps this check's children that are left once the daemons have gone."""
    deadline = time.monotonic() + seconds
    while True:
        children = []
        for stat in Path("/proc").glob("[0-9]*/stat"):
            try:
                fields = stat.read_text().rsplit(")", 1)[1].split()
            except (OSError, IndexError):
                continue
            if int(fields[1]) == os.getpid():
                children.append(int(stat.parent.name))
        if not children or time.monotonic() > deadline + 5:
            return
        for pid in children:
            try:
                os.kill(pid, signal.SIGTERM if time.monotonic() < deadline else signal.SIGKILL)
                os.waitpid(pid, os.WNOHANG)
            except (ProcessLookupError, ChildProcessError):
                pass
        time.sleep(0.2)


def free_ports(count):
    sockets = [socket.socket() for _ in range(count)]
    for each in sockets:
        each.bind(("127.0.0.1", 0))
    ports = [each.getsockname()[1] for each in sockets]
    for each in sockets:
        each.close()
    return ports


class OneNodeCluster:
    """munged, slurmctld and slurmd in folder, for one node named "tamberlow" with this
    many processors. Use as a context: the daemons start as it is entered and stop as it
    is left, jobs cancelled first."""

    NODE = "tamberlow"

    def __init__(self, folder, processors):
        self.folder = Path(folder)
        self.processors = processors
        self.daemons = []
        self.conf = self.folder / "slurm.conf"
        self.socket = self.folder / "munge" / "munge.socket"

    def __enter__(self):
        try:
            self.start()
        except ClusterError as error:
            self.stop()
            raise ClusterError("%s\n%s" % (error, self.logs())) from None
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *_):
        self.stop()

    def environment(self, **more):
        return dict({"PATH": "/usr/bin:/bin:/usr/sbin:/sbin", "HOME": "/nonexistent", "SLURM_CONF": str(self.conf)},
                    **more)

    def command(self, argv, user=None, env=None, cwd=None):
        """Runs a client command (scontrol, sbatch, ...) on this cluster, as user when given."""
        if user:
            argv = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups"] + argv
        return subprocess.run(argv, capture_output=True, text=True, env=env or self.environment(), cwd=cwd or "/",
                              timeout=30)

    def daemon(self, name, argv):
        log = open(self.folder / "log" / (name + ".out"), "w")
        self.daemons.append((name, subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, cwd=self.folder,
                                                    env=self.environment())))
        log.close()

    def start(self):
        for name, mode in (("munge", 0o755), ("key", 0o700), ("state", 0o755), ("spool", 0o755), ("log", 0o755)):
            (self.folder / name).mkdir(mode=mode)
            os.chmod(self.folder / name, mode)
        key = self.folder / "key" / "munge.key"
        key.write_bytes(os.urandom(1024))
        key.chmod(0o400)
        self.daemon("munged", ["munged", "--foreground", "--force", "--socket=%s" % self.socket,
                               "--key-file=%s" % key, "--log-file=%s" % (self.folder / "log" / "munged.log"),
                               "--pid-file=%s" % (self.folder / "munge" / "munged.pid"),
                               "--seed-file=%s" % (self.folder / "munge" / "munged.seed")])
        self.wait_for("munged to answer", lambda: self.command(["munge", "-n", "-S", str(self.socket)]).returncode == 0)

        controller, node = free_ports(2)
        host = socket.gethostname().split(".")[0]
        (self.folder / "plugstack.conf").write_text("")
        self.conf.write_text("\n".join([
            "ClusterName=tamberlowcheck",
            "SlurmctldHost=%s(127.0.0.1)" % host,
            "SlurmctldPort=%d" % controller,
            "SlurmdPort=%d" % node,
            "SlurmUser=root",
            "AuthType=auth/munge",
            "AuthInfo=socket=%s" % self.socket,
            "CredType=cred/munge",
            "StateSaveLocation=%s" % (self.folder / "state"),
            "SlurmdSpoolDir=%s" % (self.folder / "spool"),
            "SlurmctldPidFile=%s" % (self.folder / "slurmctld.pid"),
            "SlurmdPidFile=%s" % (self.folder / "slurmd.pid"),
            "PlugStackConfig=%s" % (self.folder / "plugstack.conf"),
            "MailProg=/bin/true",
            # No cgroups: the check may run in a container that cannot make them.
            "ProctrackType=proctrack/linuxproc",
            "TaskPlugin=task/none",
            "JobAcctGatherType=jobacct_gather/none",
            "AccountingStorageType=accounting_storage/none",
            "JobCompType=jobcomp/none",
            "MpiDefault=none",
            "SelectType=select/cons_tres",
            "SelectTypeParameters=CR_Core",
            # The node has the processors it is said to have, whatever the machine has, so
            # that the script's tasks fit on a small machine.
            "SlurmdParameters=config_overrides",
            "ReturnToService=2",
            "MinJobAge=600",
            "NodeName=%s NodeHostname=%s NodeAddr=127.0.0.1 CPUs=%d State=UNKNOWN" % (self.NODE, host,
                                                                                      self.processors),
            "PartitionName=check Nodes=ALL Default=YES MaxTime=INFINITE State=UP",
            ""]))
        self.conf.chmod(0o644)
        self.daemon("slurmctld", ["slurmctld", "-D", "-f", str(self.conf)])
        self.daemon("slurmd", ["slurmd", "-D", "-N", self.NODE, "-f", str(self.conf)])
        self.wait_for("the node to be idle", lambda: re.search(
            r"\bState=IDLE\b", self.command(["scontrol", "show", "node", self.NODE]).stdout))

    def wait_for(self, what, ready, seconds=START_SECONDS):
        deadline = time.monotonic() + seconds
        while not ready():
            for name, process in self.daemons:
                if process.poll() is not None:
                    raise ClusterError("%s ended with %d while waiting for %s" % (name, process.returncode, what))
            if time.monotonic() > deadline:
                raise ClusterError("no %s after %d s" % (what, seconds))
            time.sleep(0.5)

    def stop(self):
        if any(process.poll() is None for name, process in self.daemons if name == "slurmctld"):
            try:
                self.command(["scancel", "--partition=check"])
                self.wait_for("the jobs to end", lambda: not self.command(["squeue", "-h"]).stdout.strip(), 30)
            except (ClusterError, subprocess.TimeoutExpired):
                pass
        # The Slurm daemons first, then munged, which they talk to.
        for name, process in reversed(self.daemons):
            if process.poll() is None:
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(timeout=15)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.daemons = []
        end_orphans()

    def logs(self):
        text = []
        for log in sorted((self.folder / "log").glob("*")):
            lines = log.read_text(errors="replace").splitlines()
            text.append("--- %s (last lines)\n%s" % (log.name, "\n".join(lines[-15:])))
        return "\n".join(text)

    def tasks(self, job):
        """The tasks of an array job: task id to its fields from scontrol."""
        result = self.command(["scontrol", "show", "job", "-o", job])
        tasks = {}
        for line in result.stdout.splitlines():
            fields = dict(re.findall(r"(\w+)=(\S*)", line))
            if "ArrayTaskId" in fields and fields["ArrayTaskId"].isdigit():
                tasks[int(fields["ArrayTaskId"])] = fields
        return tasks


def wait_for_job(cluster, job, count):
    """Waits until the job's count tasks have ended; answers them. A task that Slurm had
    to start again (it could not be launched) fails at once, with the daemons' logs."""
    deadline = time.monotonic() + JOB_SECONDS
    while True:
        tasks = cluster.tasks(job)
        restarted = [k for k, task in tasks.items() if task.get("Restarts", "0") != "0"]
        if restarted:
            raise ClusterError("tasks %s could not be launched and were requeued:\n%s" % (restarted, cluster.logs()))
        if len(tasks) == count and all(task.get("JobState") in ENDED for task in tasks.values()):
            return tasks
        if time.monotonic() > deadline:
            states = {k: task.get("JobState") for k, task in tasks.items()}
            raise ClusterError("the job has not ended after %d s: %s\n%s" % (JOB_SECONDS, states, cluster.logs()))
        time.sleep(1)


def run_slurm_script(readme, known, bin_folder):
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
    jobs = words[words.index("--jobs") + 1] if "--jobs" in words else ""
    check(jobs == "$SLURM_CPUS_PER_TASK", "the Slurm script's --jobs should be $SLURM_CPUS_PER_TASK, not %r" % jobs)
    shard = words[words.index("--shard") + 1] if "--shard" in words else ""
    check(shard == "$SLURM_ARRAY_TASK_ID/%d" % len(tasks),
          "--shard should be $SLURM_ARRAY_TASK_ID/%d, one shard per task, not %r" % (len(tasks), shard))
    output = words[words.index("-o") + 1] if "-o" in words else ""
    report = re.search(r">\s*\"?(/shared/[^\"\s]+)", script)
    if not check(report and output.startswith("/shared/"), "the Slurm script writes no report on the shared volume"):
        return

    submitter = pwd.getpwnam(SUBMITTER)
    owner = (submitter.pw_uid, submitter.pw_gid)
    with tempfile.TemporaryDirectory() as folder:
        os.chmod(folder, 0o755)
        volume = Path(folder) / "shared"
        pictures = make_volume(volume, "photos", owner)
        # Where the job is submitted from, and Slurm writes each task's output file.
        submitted = Path(folder) / "submit"
        submitted.mkdir()
        os.chown(submitted, *owner)
        job_script = submitted / "reduce.sh"
        job_script.write_text(script.replace("/shared", str(volume)))
        job_script.chmod(0o755)
        cluster_folder = Path(folder) / "slurm"
        cluster_folder.mkdir(mode=0o755)
        # Two tasks at a time, however few processors the machine has.
        with OneNodeCluster(cluster_folder, 2 * int(cpus.group(1))) as cluster:
            env = cluster.environment(PATH="%s:/usr/bin:/bin" % bin_folder)
            submission = cluster.command(["sbatch", "--parsable", str(job_script)], user=submitter, env=env,
                                         cwd=submitted)
            if not check(submission.returncode == 0, "sbatch refused the script: %s" % submission.stderr.strip()):
                return
            job = submission.stdout.strip().split(";")[0]
            ended = wait_for_job(cluster, job, len(tasks))
        runs = []
        for task in tasks:
            exit_code = ended[task].get("ExitCode", "-1:0").split(":")
            check(ended[task].get("JobState") == "COMPLETED" and exit_code[1] == "0",
                  "task %d ended %s (ExitCode %s)" % (task, ended[task].get("JobState"), ":".join(exit_code)))
            # The script's standard output goes to its report; what Slurm kept is the
            # task's standard error.
            kept = submitted / ("slurm-%s_%d.out" % (job, task))
            runs.append(types.SimpleNamespace(returncode=int(exit_code[0]), stdout="",
                                              stderr=kept.read_text() if kept.exists() else ""))
            check(kept.exists(), "task %d left no output file %s" % (task, kept.name))
        reports = [report.group(1).replace("$SLURM_ARRAY_TASK_ID", str(k))[len("/shared/"):] for k in tasks]
        check_shard_runs("task", runs, volume, output[len("/shared/"):], reports, pictures)


def main():
    source, program = Path(sys.argv[1]), sys.argv[2]
    missing = [name for name in PROGRAMS if not shutil.which(name, path="/usr/bin:/bin:/usr/sbin:/sbin")]
    if missing:
        print("SKIP: %s not installed (scripts/install-deps.sh installs slurm-wlm and munge)" % ", ".join(missing))
        return SKIPPED
    if os.geteuid() != 0:
        print("SKIP: slurmd runs jobs as their users only when it runs as root")
        return SKIPPED
    readme = (source / "README.md").read_text()
    become_subreaper()
    with tempfile.TemporaryDirectory() as bin_folder:
        install_program(program, bin_folder)
        try:
            run_slurm_script(readme, known_options(program), bin_folder)
        except ClusterError as error:
            check(False, "Slurm: %s" % error)
    return report_and_exit_status()


if __name__ == "__main__":
    sys.exit(main())
