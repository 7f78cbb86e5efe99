"""Timing calls inside a worker, and running workers as fresh processes."""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sys
import time

from locations import ROOT

WORKER = pathlib.Path(__file__).with_name("worker.py")


def cpu_seconds() -> float:
    import resource

    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def time_best(function, repeats: int):
    """The best wall time of `repeats` calls (and that call's CPU time), and
    the last result."""
    best, best_cpu, result = float("inf"), 0.0, None
    for _ in range(repeats):
        result = None  # so the previous result's memory is free before the next call
        cpu, start = cpu_seconds(), time.perf_counter()
        result = function()
        wall, cpu = time.perf_counter() - start, cpu_seconds() - cpu
        if wall < best:
            best, best_cpu = wall, cpu
    return best, best_cpu, result


def peak_rss_mb() -> float:
    """This process's peak resident set size (VmHWM) in MB."""
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    raise RuntimeError("no VmHWM in /proc/self/status")


def run_measured(command: list[str], log_path: pathlib.Path, env: dict | None = None) -> tuple[float, float]:
    """Runs `command` to the end; returns its wall time and the ru_maxrss wait4
    gives for it, in MB. Its output goes to `log_path`.

    That ru_maxrss is not the child's own peak: Linux carries the high-water
    mark of the address space a process replaces across exec, and the child
    starts in this (larger) process's address space. So the peak each run
    reports is its own VmHWM, read by the run itself at its end."""
    with open(log_path, "wb") as log:
        start = time.perf_counter()
        process = subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT, env=env, cwd=ROOT)
        _, status, usage = os.wait4(process.pid, 0)
        process.returncode = os.waitstatus_to_exitcode(status)
        wall = time.perf_counter() - start
    if process.returncode != 0:
        tail = log_path.read_text(errors="replace")[-3000:]
        raise RuntimeError(f"{' '.join(command[:4])}... failed with status {process.returncode}:\n{tail}")
    return wall, usage.ru_maxrss / 1024


def run_worker(task: str, scratch: pathlib.Path, **spec) -> dict:
    """Runs one task of the runners in a fresh interpreter; its result, with
    the process's wall time and wait4's figure added."""
    name = task + "".join(
        f"-{pathlib.Path(v).stem if k == 'corpus' else v}"
        for k, v in sorted(spec.items())
        if k in ("corpus", "merges", "split", "module", "batch")
    )
    result_out = scratch / f"{name}.json"
    spec.update(task=task, result_out=str(result_out))
    wall, maxrss = run_measured([sys.executable, str(WORKER), json.dumps(spec)], scratch / f"{name}.log")
    result = json.loads(result_out.read_text())
    result.update(wait4_maxrss_mb=maxrss, process_seconds=wall)
    return result
