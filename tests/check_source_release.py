#!/usr/bin/env python3
"""Makes the source release as the target package_source does, and checks it.

    cpack --config BUILD/CPackSourceConfig.cmake

must make exactly one file, rix-VERSION.tar.gz, holding rix-VERSION/ and
under it the files of the commit HEAD, with their executable bits, and
nothing else: no build tree, no package, no .git. Made a second time it
must be the same bytes: fixed times, owners and order, and a gzip header
with no name and no time.

The release is made from the commit, not the work tree. A temporary clone
at the same commit, configured, with an edit of a tracked file, a new file
added to the index and a file git does not know, must give a release that
is byte for byte the one of the source directory: none of the three goes
in. (The source directory itself is never changed.)

Unpacked in a temporary directory, the release must configure, build
everything (rix, the unit tests, the package files) and pass the whole
suite but this test, which would otherwise unpack a release of its own
there, and so on without end. That is the one way to know the release
lacks nothing a build or a test reads; it costs a build and a run of the
suite, run in parallel with the other tests.

Last, the unpacked tree is no git checkout, so it has no commit to make a
release from: a release made from it must stop with a message, not take in
its build tree.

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


def committed_files(source):
    """{name: executable?} of the files of the commit HEAD, or None outside a git checkout."""
    if shutil.which("git") is None:
        return None
    listed = run(["git", "-c", "core.quotepath=off", "ls-tree", "-r", "--full-tree", "HEAD"],
                 cwd=source)
    if listed.returncode != 0 or not listed.stdout:
        return None
    files = {}
    for line in listed.stdout.splitlines():
        mode, _, rest = line.split(" ", 2)
        files[rest.split("\t", 1)[1]] = mode == "100755"
    return files


def gzip_header_faults(path):
    """What keeps a .gz file from being the same bytes each time it is made."""
    with open(path, "rb") as f:
        header = f.read(10)
    faults = []
    if header[3] & 0x08:
        faults.append("its gzip header records a file name")
    if header[4:8] != b"\0\0\0\0":
        faults.append("its gzip header records a time")
    return faults


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def release_of_a_changed_clone(args, scratch):
    """The release of a clone of the source at its commit, with changes not committed."""
    clone = os.path.join(scratch, "clone")
    head = run(["git", "rev-parse", "HEAD"], cwd=args.source).stdout.strip()
    # --shared reaches every object of the source, a commit on no branch too.
    for step in (["git", "clone", "-q", "--shared", "--no-checkout", args.source, clone],
                 ["git", "-C", clone, "checkout", "-q", "--detach", head]):
        done = run(step)
        if done.returncode != 0:
            return None, "%s exited %d: %s" % (" ".join(step), done.returncode, done.stderr)
    build = os.path.join(clone, "build")
    done = run([args.cmake, "-S", clone, "-B", build, "-G", args.generator,
                "-DCMAKE_CXX_COMPILER=" + args.cxx, "-DRIX_TESTS=OFF"])
    if done.returncode != 0:
        return None, "configuring the clone exited %d:\n%s%s" % (done.returncode, done.stdout,
                                                                done.stderr)
    with open(os.path.join(clone, "README.md"), "a", encoding="utf-8") as f:
        f.write("\nAn edit that was never committed.\n")
    for name in ("staged-only.txt", "untracked.txt"):
        with open(os.path.join(clone, name), "w", encoding="utf-8") as f:
            f.write("not committed\n")
    run(["git", "-C", clone, "add", "staged-only.txt"], check=True)
    return make_release(args.cpack, os.path.join(build, "CPackSourceConfig.cmake"),
                        os.path.join(scratch, "from-clone"))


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
    committed = committed_files(args.source)
    if committed is None:
        print("skipped: %s is no git checkout (or git is missing), and the release is made of "
              "its commit" % args.source)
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
        failures += faults + differences(files, committed, "the release")
        failures += gzip_header_faults(release)
        second, fault = make_release(args.cpack, args.config, os.path.join(scratch, "second"))
        if fault:
            failures.append("made a second time: " + fault)
        elif read_bytes(second) != read_bytes(release):
            failures.append("the release made a second time differs from the first")
        from_clone, fault = release_of_a_changed_clone(args, scratch)
        if fault:
            failures.append("from a clone: " + fault)
        elif read_bytes(from_clone) != read_bytes(release):
            clone_files, _ = release_files(from_clone, top)
            extra = sorted(clone_files.keys() - committed.keys())
            failures.append("the release of a clone at the same commit with changes not "
                            "committed differs from the source's (%s)"
                            % ("it holds %s" % extra if extra else "an edit went in, or its bytes vary"))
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
    print("ok   %s holds the %d files of the commit, is the same bytes when made again and from "
          "a clone with changes not committed; unpacked, it builds and passes %s tests, "
          "and refuses to make a release of its own" % (name, len(files),
                                                       passed.group(1) if passed else "its"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
