#!/usr/bin/env python3
"""Makes the source release as the target package_source does, and checks it.

    cpack --config BUILD/CPackSourceConfig.cmake

must make exactly one file, rix-VERSION.tar.gz, holding rix-VERSION/ and
under it the files that git tracks in the source directory, with their
executable bits, and nothing else: no build tree, no package, no .git.

Unpacked in a temporary directory, the release must configure, build
everything (rix, the unit tests, the package files) and pass the whole
suite but this test, which would otherwise unpack a release of its own
there, and so on without end. That is the one way to know the release
lacks nothing a build or a test reads; it costs a build and a run of the
suite, run in parallel with the other tests.

Last, the unpacked tree is no git checkout, so it has no list of the
project's files: a release made from it must stop with a message, not take
in its build tree.

    check_source_release.py --cmake cmake --cpack cpack --ctest ctest --cxx c++ \\
        --generator "Unix Makefiles" --config build/CPackSourceConfig.cmake \\
        --version 1.0.0 --source .
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile

SKIPPED = 77
SELF = "install.source_release"
# Set for the suite run inside the release: finding it set, this test was
# started by itself, which the exclusion of SELF is meant to prevent.
NESTED = "RIX_INSIDE_SOURCE_RELEASE"


def run(command, **options):
    return subprocess.run(command, capture_output=True, text=True, **options)


def make_release(cpack, config, out):
    """Runs cpack; returns the release's path, or a failure."""
    made = run([cpack, "--config", config, "-B", out])
    if made.returncode != 0:
        return None, "cpack exited %d:\n%s%s" % (made.returncode, made.stdout, made.stderr)
    files = [path for path in glob.glob(os.path.join(out, "*")) if os.path.isfile(path)]
    if len(files) != 1:
        return None, "cpack made %s, not one file" % [os.path.basename(f) for f in files]
    return files[0], None


def release_files(path, top):
    """{name under top: executable?} of the release, and what is out of place."""
    files, faults = {}, []
    with tarfile.open(path) as tar:
        for member in tar.getmembers():
            if member.name != top and not member.name.startswith(top + "/"):
                faults.append("%s lies outside %s/" % (member.name, top))
            elif member.isfile() or member.issym():
                files[member.name[len(top) + 1:]] = bool(member.mode & 0o111)
    return files, faults


def tracked_files(source):
    """{name: executable?} of the files git tracks, or None outside a git checkout."""
    if shutil.which("git") is None:
        return None
    listed = run(["git", "-c", "core.quotepath=off", "ls-files", "-s"], cwd=source)
    if listed.returncode != 0 or not listed.stdout:
        return None
    files = {}
    for line in listed.stdout.splitlines():
        mode, _, _, name = line.split(None, 3)
        if os.path.lexists(os.path.join(source, name)):
            files[name] = mode == "100755"
    return files


def differences(found, expected, what):
    faults = ["%s lacks %s" % (what, name) for name in sorted(expected.keys() - found.keys())]
    faults += ["%s should not hold %s" % (what, name)
               for name in sorted(found.keys() - expected.keys())]
    faults += ["%s holds %s %s" % (what, name, "executable" if found[name] else "not executable")
               for name in sorted(found.keys() & expected.keys()) if found[name] != expected[name]]
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    for option in ("cmake", "cpack", "ctest", "cxx", "generator", "config", "version", "source"):
        parser.add_argument("--" + option, required=True)
    args = parser.parse_args()
    if os.environ.get(NESTED):
        print("FAIL the source release test ran inside the release it unpacked")
        return 1
    tracked = tracked_files(args.source)
    if tracked is None:
        print("skipped: %s is no git checkout (or git is missing), and the release is made of "
              "the files git tracks" % args.source)
        return SKIPPED
    jobs = str(os.cpu_count() or 2)
    top = "rix-" + args.version

    with tempfile.TemporaryDirectory() as scratch:
        release, fault = make_release(args.cpack, args.config, os.path.join(scratch, "out"))
        if fault:
            print("FAIL " + fault)
            return 1
        name = os.path.basename(release)
        failures = []
        if name != top + ".tar.gz":
            failures.append("the release is %s, not %s.tar.gz" % (name, top))
        files, faults = release_files(release, top)
        failures += faults + differences(files, tracked, "the release")
        if failures:
            for failure in failures:
                print("FAIL " + failure)
            return 1

        with tarfile.open(release) as tar:
            if hasattr(tarfile, "data_filter"):
                tar.extractall(scratch, filter="data")
            else:
                tar.extractall(scratch)
        tree = os.path.join(scratch, top)
        build = os.path.join(tree, "build")
        steps = [
            [args.cmake, "-S", tree, "-B", build, "-G", args.generator,
             "-DCMAKE_CXX_COMPILER=" + args.cxx],
            [args.cmake, "--build", build, "-j", jobs],
            # The install and package checks (this one among them) are the
            # build tree's matter, not the sources': they run outside.
            [args.ctest, "--test-dir", build, "-E", "^install\\.", "-j", jobs,
             "--output-on-failure", "--no-tests=error"],
        ]
        for step in steps:
            done = run(step, env=dict(os.environ, **{NESTED: "1"}))
            if done.returncode != 0:
                print("FAIL in the unpacked release, %s exited %d:\n%s%s"
                      % (" ".join(step), done.returncode, done.stdout, done.stderr))
                return 1
        passed = re.search(r"tests passed, 0 tests failed out of (\d+)", done.stdout)

        again = run([args.cpack, "--config", os.path.join(build, "CPackSourceConfig.cmake"),
                     "-B", os.path.join(scratch, "again")])
        made = glob.glob(os.path.join(scratch, "again", "*.tar.gz"))
        said = " ".join((again.stdout + again.stderr).split())
        if again.returncode == 0 or made or "is not a git checkout" not in said:
            failures.append("a release made from the unpacked release, which has no list of its "
                            "files, exited %d, made %s and said: %s"
                            % (again.returncode, [os.path.basename(m) for m in made], said))
    for failure in failures:
        print("FAIL " + failure)
    if failures:
        return 1
    print("ok   %s holds the %d files that git tracks; unpacked, it builds and passes %s tests, "
          "and refuses to make a release of its own" % (name, len(files),
                                                       passed.group(1) if passed else "its"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
