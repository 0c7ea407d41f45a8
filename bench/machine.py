"""Facts about the machine a run was made on, for the report."""

import os
import shutil
import subprocess

ENVIRONMENT = dict(os.environ, LC_ALL="C")


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "unknown"


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def processors():
    """The processors this run may use, in order (a container or taskset
    may allow fewer than the machine has)."""
    return sorted(os.sched_getaffinity(0))


def processors_text():
    available = len(processors())
    online = os.cpu_count() or available
    if available == online:
        return "%d processors available to the run" % available
    return "%d processors available to the run, of %d online" % (available, online)


def first_line(argv):
    try:
        lines = subprocess.run(argv, capture_output=True, text=True, env=ENVIRONMENT,
                               timeout=10).stdout.strip().splitlines()
    except (OSError, subprocess.TimeoutExpired):
        return None
    return lines[0] if lines else None


def peer_versions():
    probes = [("grep", ["grep", "--version"]), ("ripgrep", ["rg", "--version"]),
              ("mawk", ["mawk", "-W", "version"]), ("perl", ["perl", "-e", "print $^V"]),
              ("coreutils", ["cat", "--version"]), ("GNU parallel", ["parallel", "--version"])]
    found = []
    for name, argv in probes:
        if shutil.which(argv[0]) is None:
            continue
        text = first_line(argv)
        if text is None:
            continue
        words = text.replace("(", " ").replace(")", " ").split()
        version = next((w for w in words if w[:1].isdigit() or w[:2] == "v5"), text)
        found.append("%s %s" % (name, version))
    return ", ".join(found)


def cpu_list(count):
    """The first `count` processors this run may use, as taskset -c takes
    them: "0-7", or "0,2,4" when they are not consecutive."""
    chosen = processors()[:count]
    ranges = []
    for cpu in chosen:
        if ranges and ranges[-1][1] == cpu - 1:
            ranges[-1][1] = cpu
        else:
            ranges.append([cpu, cpu])
    return ",".join(str(a) if a == b else "%d-%d" % (a, b) for a, b in ranges)
