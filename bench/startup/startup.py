#!/usr/bin/env python3
"""Start-up benchmark driver (bench/startup/run.sh runs it; see there)."""
import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time

MARK = re.compile(r"startup mark: first window shown, cpu (\d+) ms \(user (\d+), system (\d+)\), "
                  r"page faults (\d+) minor (\d+) major, max rss (\d+) KB")

# A typical action: a few items and tasks, about 3 KB.
ACTION = {
    "$schema": "https://example.com/schema/action.json",
    "items": [{"id": f"item{i}", "as": "box", "at": f"{i} 0 -1.5", "scale": "0.2 0.2 0.2",
               "color": "#3080ff", "content": "A label that says what the item is for"}
              for i in range(8)],
    "tasks": [{"on": "tap", "id": f"item{i}", "do": "say", "text": f"Item {i} was tapped",
               "if": "distance < 2"} for i in range(12)],
}


def generate(folder, files):
    """A project of `files` actions in folders of 500, made once and kept."""
    doc = os.path.join(folder, "Large.arproject")
    if os.path.exists(doc):
        return doc
    os.makedirs(folder, exist_ok=True)
    text = json.dumps(ACTION, indent=2)
    groups = []
    for g in range(0, files, 500):
        name = f"group{g // 500:04d}"
        os.makedirs(os.path.join(folder, "actions", name), exist_ok=True)
        children = []
        for i in range(g, min(g + 500, files)):
            rel = f"actions/{name}/a{i:06d}.json"
            with open(os.path.join(folder, rel), "w") as f:
                f.write(text.replace("Item", f"Item of {i}"))
            children.append({"name": f"a{i:06d}.json", "type": "Action", "comment": "",
                             "relPath": rel, "children": None})
        groups.append({"name": name, "type": "Folder", "comment": "",
                       "relPath": f"actions/{name}/", "children": children})
    with open(os.path.join(folder, "README.md"), "w") as f:
        f.write("# Large\n")
    nodes = [{"name": "Settings", "type": "Project", "comment": "", "relPath": "Large.arproject",
              "children": None},
             {"name": "docu", "type": "Documents", "comment": "", "relPath": "README.md",
              "children": None},
             {"name": "actions", "type": "Actions", "comment": "", "relPath": "actions/",
              "children": groups}]
    with open(doc + ".part", "w") as f:
        json.dump({"name": "Large", "desc": "", "remoteServer": "", "sourceControl": "",
                   "idPrefix": "com.example.large", "nodes": nodes}, f, indent=2)
    os.rename(doc + ".part", doc)
    return doc


def file_bytes(folder):
    total = count = 0
    for root, _, names in os.walk(os.path.join(folder, "actions")):
        for n in names:
            total += os.path.getsize(os.path.join(root, n))
            count += 1
    return total, count


def private_env(base):
    """Settings, data, home and temporary folders of the run's own, loopback only."""
    env = dict(os.environ)
    for d in ("cfg/Velto Vavoziri", "data", "home", "tmp"):
        os.makedirs(os.path.join(base, d), exist_ok=True)
    os.chmod(os.path.join(base, "tmp"), 0o700)
    with open(os.path.join(base, "cfg/Velto Vavoziri/Velto Vavoziri.conf"), "w") as f:
        f.write("[General]\nnetworkInterface=lo\n"
                "peerBindAddress=127.0.0.1\npeerMulticast=false\n")
    env.update(XDG_CONFIG_HOME=os.path.join(base, "cfg"), XDG_DATA_HOME=os.path.join(base, "data"),
               HOME=os.path.join(base, "home"), TMPDIR=os.path.join(base, "tmp"),
               VV_STARTUP_MARK="1")
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    return env


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def run_queue():
    """Threads runnable right now (the load average lags a minute behind busy loops just started)."""
    with open("/proc/loadavg") as f:
        return int(f.read().split()[3].split("/")[0])


def start_once(app, doc, env, prefix):
    """One start: time to the mark, the app's own figures at the mark, then the whole process's."""
    load = os.getloadavg()[0]
    runnable = run_queue()
    t0 = time.monotonic()
    proc = subprocess.Popen(prefix + [app, doc], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    mark = None
    for line in proc.stdout:
        m = MARK.search(line)
        if m:
            mark = m
            break
    elapsed = (time.monotonic() - t0) * 1000
    rss_now = rss_kb(proc.pid) if mark else 0
    proc.send_signal(signal.SIGTERM)
    try:
        _, _, usage = os.wait4(proc.pid, 0)
    except ChildProcessError:
        usage = None
    if not mark:
        raise SystemExit(f"no start-up mark from {app} {doc}")
    cpu, user, system, minflt, majflt, maxrss = map(int, mark.groups())
    return {"ms": elapsed, "cpu": cpu, "user": user, "sys": system, "minflt": minflt,
            "majflt": majflt, "maxrss": maxrss, "rss": rss_now, "load": load,
            "runq": runnable}


def main():
    app, runs, sizes, cache = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(","), sys.argv[4]
    demo = sys.argv[5]
    prefix = sys.argv[6:]  # e.g. the own-display helper
    base = tempfile.mkdtemp(prefix="vv-startup.")
    env = private_env(base)
    projects = []
    for size in sizes:
        if size == "demo":
            copy = os.path.join(base, "demo")
            shutil.copytree(demo, copy)
            doc = [os.path.join(copy, n) for n in os.listdir(copy) if n.endswith(".arproject")][0]
            projects.append(("demo", doc, 0, 0))
        else:
            folder = os.path.join(cache, f"files{int(size)}")
            doc = generate(folder, int(size))
            total, count = file_bytes(folder)
            projects.append((f"{int(size)} files", doc, count, total))
    print(f"{'project':>12} {'run':>3} {'window ms':>9} {'cpu ms':>7} {'user':>5} {'sys':>5} "
          f"{'faults':>7} {'maj':>4} {'maxrss MB':>9} {'load':>5} {'runq':>4}")
    results = {}
    for run in range(runs):
        for name, doc, count, total in projects:
            r = start_once(app, doc, env, prefix)
            results.setdefault(name, []).append(r)
            print(f"{name:>12} {run + 1:>3} {r['ms']:9.0f} {r['cpu']:7d} {r['user']:5d} "
                  f"{r['sys']:5d} {r['minflt']:7d} {r['majflt']:4d} {r['maxrss'] / 1024:9.1f} "
                  f"{r['load']:5.1f} {r['runq']:4d}", flush=True)
    print("medians (goal: demo window under 200 ms at load <= 4; 50,000 files within 1 s):")
    med = lambda xs: sorted(xs)[len(xs) // 2]
    demo_rss = med([r["maxrss"] for r in results.get("demo", [])]) if "demo" in results else None
    for name, doc, count, total in projects:
        rs = results[name]
        line = (f"  {name:>12}: window {med([r['ms'] for r in rs]):.0f} ms, cpu "
                f"{med([r['cpu'] for r in rs])} ms, faults {med([r['minflt'] for r in rs])}, "
                f"max rss {med([r['maxrss'] for r in rs]) / 1024:.1f} MB, "
                f"load {min(r['load'] for r in rs):.1f}-{max(r['load'] for r in rs):.1f}, "
                f"runnable {min(r['runq'] for r in rs)}-{max(r['runq'] for r in rs)}")
        if count and demo_rss is not None:
            per_file = (med([r["maxrss"] for r in rs]) - demo_rss) * 1024 / count
            cpu_per_file = (med([r["cpu"] for r in rs]) - med([r["cpu"] for r in results["demo"]]))
            line += (f"; per file {per_file:.0f} B of memory (files average {total / count:.0f} B,"
                     f" {per_file / (total / count):.2f} of it), "
                     f"{cpu_per_file * 1000 / count:.1f} us of cpu")
        print(line)
    shutil.rmtree(base, ignore_errors=True)


if __name__ == "__main__":
    main()
