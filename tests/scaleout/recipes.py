"""What the checks of the scale-out recipes share: a volume of pictures, the runs of
every shard checked together, the program's command in a recipe's script and the options
it gives, and a copy of the built program that an unprivileged user can run."""
import json
import os
import re
import shlex
import shutil
import struct
import subprocess
import zlib
from pathlib import Path

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
    return condition


def report_and_exit_status():
    for failure in failures:
        print("FAIL:", failure)
    print("%d problems" % len(failures))
    return 1 if failures else 0


def png(width, height, seed):
    """A PNG stored without compression, which the program always makes smaller."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes((x * 7 + y * seed) % 256 for x in range(width * 3)) for y in range(height))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 0)) + chunk(b"IEND", b"")


def make_volume(root, photos, owner):
    """A volume with a tree of pictures below photos, one of them no picture, and no
    output folder; owned by the user (uid, gid) that runs the recipe, when the check may
    give it away. Answers the pictures' paths below photos."""
    pictures = ["a.png", "b.png", "sub/c.png", "sub/deeper/d.png", "e.png", "sub/f.png"]
    for k, name in enumerate(pictures):
        path = root / photos / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(png(12, 10, k + 3))
    (root / photos / "broken.png").write_bytes(b"not a picture\n")
    if os.geteuid() == 0:
        for folder, names, files in os.walk(root):
            for name in [folder] + [os.path.join(folder, n) for n in names + files]:
                os.chown(name, *owner)
    return pictures


def check_shard_runs(what, runs, volume, output, reports, pictures):
    """The runs of every shard (each with returncode, stdout and stderr): each ends with
    0, writes its JSON lines to its report and only failures and notes to standard
    error; together they take every file once and reduce every picture into the output
    folder they made."""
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


def known_options(program):
    """The options the program's --help lists."""
    env = {"PATH": "/usr/bin:/bin", "HOME": "/nonexistent"}
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True, env=env, check=True).stdout
    return set(re.findall(r"--[a-z][a-z-]*", help_text)) | set(re.findall(r"(?<![\w-])-[a-zA-Z0-9]\b", help_text))


def check_options(where, words, known, required):
    for word in words:
        if word.startswith("-") and word != "-":
            check(word.split("=")[0] in known, "%s gives an option --help does not list: %s" % (where, word))
    for option in required:
        check(option in words, "%s lacks %s" % (where, option))


def install_program(program, bin_folder):
    """A copy of the program that any user can reach wherever the build folder is, with
    the engine's worker beside it, as in the program folder."""
    os.chmod(bin_folder, 0o755)
    shutil.copy(program, os.path.join(bin_folder, "tamberlow"))
    shutil.copy(Path(program).with_name("tamberlow-engine"), os.path.join(bin_folder, "tamberlow-engine"))
