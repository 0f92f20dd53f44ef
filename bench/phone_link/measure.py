#!/usr/bin/python3
"""Times one link's downloads from inside the device's network namespace.

Three ways of fetching the same content, RUNS times each, interleaved so a drift of the machine
touches all three alike:
  player   the real player's cold update into a fresh data folder, from its start until it says
           "game module started"
  parallel one `curl --parallel` of every file the player fetches, all at once
  careful  the order the boot needs on one kept-alive connection (VersionInfo.json, keys.txt, the
           catalog, its signature), then the bundles four at a time, the first on that connection
Prints one line per way: name and the seconds of every run.
"""
import argparse
import http.client
import json
import shutil
import subprocess
import tempfile
import threading
import time


def fetch(conn, path):
    conn.request("GET", path)
    resp = conn.getresponse()
    body = resp.read()
    if resp.status != 200:
        raise RuntimeError(f"{path}: HTTP {resp.status}")
    return body


def careful(host, port, prefix):
    start = time.monotonic()
    first = http.client.HTTPConnection(host, port, timeout=60)
    info = json.loads(fetch(first, f"{prefix}/VersionInfo.json"))
    folder = f"{prefix}/{info['downLoadAndroid']}"
    fetch(first, f"{folder}/keys.txt")
    catalog = json.loads(fetch(first, f"{folder}/catalog.json"))
    fetch(first, f"{folder}/catalog.json.sig")
    bundles = [f"{folder}/bundles/{b['hash']}.bundle" for b in catalog["bundles"]]
    # Four at a time: four workers take the next bundle as each finishes; the first reuses the
    # kept-alive connection, the others open theirs only when there is a bundle for them.
    todo = list(bundles)
    lock = threading.Lock()
    failures = []

    def worker(conn):
        while True:
            with lock:
                if not todo:
                    break
                path = todo.pop(0)
            if conn is None:
                conn = http.client.HTTPConnection(host, port, timeout=60)
            try:
                fetch(conn, path)
            except Exception as e:  # reported after the join
                failures.append(e)
                break
        if conn is not None:
            conn.close()

    threads = [threading.Thread(target=worker, args=(first if i == 0 else None,))
               for i in range(min(4, len(bundles)))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    if not bundles:
        first.close()
    if failures:
        raise failures[0]
    return time.monotonic() - start


def player_files(host, port, prefix):
    """The paths the player fetches on a cold update, read from the served content."""
    conn = http.client.HTTPConnection(host, port, timeout=60)
    info = json.loads(fetch(conn, f"{prefix}/VersionInfo.json"))
    folder = f"{prefix}/{info['downLoadAndroid']}"
    catalog = json.loads(fetch(conn, f"{folder}/catalog.json"))
    conn.close()
    return ([f"{prefix}/VersionInfo.json", f"{folder}/keys.txt",
             f"{folder}/catalog-{info['version']}.signed"]
            + [f"{folder}/bundles/{b['hash']}.bundle" for b in catalog["bundles"]])


def parallel(host, port, paths):
    out = tempfile.mkdtemp(prefix="phone-link-curl-")
    cmd = ["curl", "--silent", "--show-error", "--no-progress-meter", "--fail", "--parallel", "--parallel-max",
           str(len(paths)), "--parallel-immediate"]
    for i, p in enumerate(paths):
        cmd += ["-o", f"{out}/{i}", f"http://{host}:{port}{p}"]
    start = time.monotonic()
    subprocess.run(cmd, check=True)
    took = time.monotonic() - start
    shutil.rmtree(out)
    return took


def player(args):
    data = tempfile.mkdtemp(prefix="phone-link-data-")
    cmd = [args.player, "--headless", "--content-url", f"http://{args.host}:{args.port}{args.prefix}",
           "--data-dir", data, "--trusted-key", args.trusted_key, "--quit-after", "120"]
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    took = None
    lines = []
    for line in proc.stdout:
        lines.append(line)
        if "game module started" in line:
            took = time.monotonic() - start
            break
    proc.kill()
    proc.wait()
    shutil.rmtree(data)
    if took is None:
        raise RuntimeError("the player never started its game module:\n" + "".join(lines[-20:]))
    return took


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--host", required=True)
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--prefix", default="/bundles")
    ap.add_argument("--player", required=True)
    ap.add_argument("--trusted-key", required=True)
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    paths = player_files(args.host, args.port, args.prefix)
    times = {"player": [], "parallel": [], "careful": []}
    for _ in range(args.runs):
        times["player"].append(player(args))
        times["parallel"].append(parallel(args.host, args.port, paths))
        times["careful"].append(careful(args.host, args.port, args.prefix))
    for name, t in times.items():
        print(name, " ".join(f"{x:.4f}" for x in t), flush=True)


if __name__ == "__main__":
    main()
