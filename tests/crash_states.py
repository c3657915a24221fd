#!/usr/bin/env python3
"""Every state a crash or a power loss can leave a run's reports in.

Each kind of run that writes a report is traced (strace), and its file
calls are replayed onto the files as they stood before it, cut at every
call and with every call the disk may not yet hold left out, under two
models of what survives a power loss:

  posix  nothing is durable but what an fsync made so: a file's bytes by
         the fsync of the file, a name by the fsync of its directory;
  ext4   (data=ordered, auto_da_alloc) names change in the order they were
         made, and every fsync commits all of them before it; a file's
         bytes are durable once it is synced, and before a rename over
         another file commits.

Then the machine boots: the directory TMPDIR names is emptied, as Debian
empties /tmp. In every such state each report must be its old contents
or its new ones, whole, or else a copy the manual names
(.quillbox-old-*, .quillbox-new-*) must hold them; every such copy must
hold what its name says; and once the run has ended 0, every report must
be the new one in every state.

The replay is first checked against the run itself: every call replayed
must leave exactly the files the run left.

  crash_states.py QUILLBOX MAKE_LOG SOURCE_DIR

Ends 0 when every state holds, 1 when one does not, 77 when strace is
missing or cannot trace here.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

QUILLBOX, MAKE_LOG, SOURCE = sys.argv[1:4]
CALLS = ("openat,open,creat,write,pwrite64,ftruncate,fsync,fdatasync,"
         "rename,renameat,renameat2,link,linkat,unlink,unlinkat,close,"
         "lseek,dup,dup2,dup3")


def unhex(text):
    return bytes.fromhex(text.replace("\\x", ""))


# --- Reading a trace -------------------------------------------------------

ARG = re.compile(
    r'"((?:\\x[0-9a-f]{2})*)"(?:\.\.\.)?'  # a string, all hex
    r"|(-?\d+|AT_FDCWD)<((?:\\x[0-9a-f]{2})*)>(?:\(deleted\))?"  # an fd
    r"|([^,\s][^,]*)")  # anything else: a number, flags


def parse_args(text):
    args = []
    for m in ARG.finditer(text):
        if m.group(1) is not None:
            args.append(unhex(m.group(1)))
        elif m.group(2) is not None:
            args.append(("fd", m.group(2), unhex(m.group(3)).decode()))
        else:
            args.append(m.group(4).strip())
    return args


def calls_of(trace):
    """(name, args, result) of every call, unfinished ones joined."""
    pending = {}
    line_form = re.compile(r"^(\d+)\s+(.*)$")
    call_form = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+)")
    for raw in trace.splitlines():
        m = line_form.match(raw)
        if not m:
            continue
        pid, rest = m.groups()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[: -len("<unfinished ...>")]
            continue
        resumed = re.match(r"^<\.\.\. \w+ resumed>(.*)$", rest)
        if resumed:
            rest = pending.pop(pid, "") + resumed.group(1)
        c = call_form.match(rest)
        if not c:
            continue
        yield c.group(1), parse_args(c.group(2)), int(c.group(3))


class Recorder:
    """Turns a run's calls into operations on the files under `roots`."""

    def __init__(self, roots, names, cwd):
        self.roots = roots
        self.names = dict(names)  # path -> inode, as the run goes
        self.cwd = cwd
        self.fds = {}  # fd -> ["file", inode, position] or ["dir", path]
        self.ops = []
        self.next_inode = max(names.values(), default=0) + 1

    def ours(self, path):
        return any(path == r or path.startswith(r + "/") for r in self.roots)

    def path(self, base, name):
        if isinstance(base, tuple):
            base = base[2]
        name = name.decode() if isinstance(name, bytes) else name
        return os.path.normpath(os.path.join(base or self.cwd, name))

    def add(self, op):
        # Bytes written to one file one after another are one operation.
        if (op[0] == "data" and self.ops and self.ops[-1][0] == "data" and
                self.ops[-1][1] == op[1]):
            self.ops[-1][2].extend(op[2])
        else:
            self.ops.append(op)

    def opened(self, path, flags, fd):
        if not self.ours(path):
            return
        if "O_TMPFILE" in flags:
            inode = self.next_inode
            self.next_inode += 1
            self.fds[fd] = ["file", inode, 0]
            return
        if "O_DIRECTORY" in flags or path in self.roots:
            self.fds[fd] = ["dir", path]
            return
        if path not in self.names:
            inode = self.next_inode
            self.next_inode += 1
            self.names[path] = inode
            self.add(("name", path, inode))
        inode = self.names[path]
        self.fds[fd] = ["file", inode, 0]
        if "O_TRUNC" in flags:
            self.add(("data", inode, [("t", 0)]))

    def fd_of(self, arg):
        if isinstance(arg, tuple):
            return self.fds.get(int(arg[1]))
        return None

    def take(self, name, args, result):
        if result < 0:
            return
        if name in ("openat", "open", "creat"):
            base = args[0] if name == "openat" else None
            rest = args[1:] if name == "openat" else args
            flags = rest[1] if len(rest) > 1 else "O_CREAT|O_TRUNC"
            self.opened(self.path(base, rest[0]), flags, result)
        elif name in ("write", "pwrite64"):
            f = self.fd_of(args[0])
            if f and f[0] == "file":
                at = int(args[3]) if name == "pwrite64" else f[2]
                self.add(("data", f[1], [("w", at, args[1][:result])]))
                if name == "write":
                    f[2] = at + result
        elif name == "lseek":
            f = self.fd_of(args[0])
            if f and f[0] == "file":
                f[2] = result
        elif name == "ftruncate":
            f = self.fd_of(args[0])
            if f and f[0] == "file":
                self.add(("data", f[1], [("t", int(args[1]))]))
        elif name in ("fsync", "fdatasync"):
            f = self.fd_of(args[0])
            if f:
                self.ops.append(("sync", f[1]) if f[0] == "file" else
                                ("dirsync", f[1]))
        elif name in ("dup", "dup2", "dup3"):
            f = self.fd_of(args[0])
            if f:
                self.fds[result] = f
        elif name == "close":
            if isinstance(args[0], tuple):
                self.fds.pop(int(args[0][1]), None)
        elif name in ("link", "linkat"):
            if name == "link":
                source, target = self.path(None, args[0]), self.path(
                    None, args[1])
            else:
                source, target = self.path(args[0], args[1]), self.path(
                    args[2], args[3])
            proc = re.match(r"^/proc/(?:self|\d+)/fd/(\d+)$", source)
            if proc:
                f = self.fds.get(int(proc.group(1)))
                inode = f[1] if f and f[0] == "file" else None
            else:
                inode = self.names.get(source)
            if inode is not None and self.ours(target):
                self.names[target] = inode
                self.add(("link", target, inode))
        elif name in ("unlink", "unlinkat"):
            path = (self.path(None, args[0]) if name == "unlink" else
                    self.path(args[0], args[1]))
            if self.ours(path) and path in self.names:
                del self.names[path]
                self.add(("unlink", path))
        elif name in ("rename", "renameat", "renameat2"):
            if name == "rename":
                source, target = self.path(None, args[0]), self.path(
                    None, args[1])
            else:
                source, target = self.path(args[0], args[1]), self.path(
                    args[2], args[3])
            if self.ours(source) and source in self.names:
                self.names[target] = self.names.pop(source)
                self.add(("rename", source, target))


# --- Files, and what happens to them ----------------------------------------


def snapshot(roots):
    """(path -> inode, inode -> bytes) of the files under `roots`."""
    names, contents, inodes = {}, {}, {}
    for root in roots:
        for entry in sorted(os.listdir(root)):
            path = os.path.join(root, entry)
            st = os.lstat(path)
            if not os.path.isfile(path):
                continue
            inode = inodes.setdefault(st.st_ino, len(inodes) + 1)
            names[path] = inode
            with open(path, "rb") as f:
                contents[inode] = f.read()
    return names, contents


TORN = "torn"


def apply(start, ops, keep):
    """The files once the operations `keep` says (True, or TORN) are done
    on `start`."""
    names, contents = dict(start[0]), dict(start[1])
    for i, op in enumerate(ops):
        kept = keep(i)
        if not kept:
            continue
        kind = op[0]
        if kind == "data":
            # Torn: of each write only its first half reached the disk, and
            # no change of size.
            torn = kept == TORN
            data = bytearray(contents.get(op[1], b""))
            for piece in op[2]:
                if piece[0] == "t":
                    if torn:
                        continue
                    del data[piece[1]:]
                    data.extend(b"\0" * (piece[1] - len(data)))
                else:
                    at, part = piece[1], piece[2]
                    if torn:
                        part = part[:len(part) // 2]
                    if len(data) < at:
                        data.extend(b"\0" * (at - len(data)))
                    data[at:at + len(part)] = part
            contents[op[1]] = bytes(data)
        elif kind in ("name", "link"):
            names[op[1]] = op[2]
        elif kind == "unlink":
            names.pop(op[1], None)
        elif kind == "rename":
            if op[1] in names:
                names[op[2]] = names.pop(op[1])
    return {path: contents.get(inode, b"") for path, inode in names.items()}


def dirs_of(op):
    if op[0] in ("name", "link", "unlink"):
        return {os.path.dirname(op[1])}
    if op[0] == "rename":
        return {os.path.dirname(op[1]), os.path.dirname(op[2])}
    return set()


def posix_states(ops):
    """Which operations are kept: at each cut, those an fsync made durable,
    and of the others all, none, each one lost, each one alone, or each
    write torn, alone or with the rest."""
    n = len(ops)
    for cut in range(n + 1):
        loose = []
        for i in range(cut):
            op = ops[i]
            if op[0] == "data":
                later = any(ops[j] == ("sync", op[1]) for j in range(i, cut))
            elif dirs_of(op):
                later = all(
                    any(ops[j] == ("dirsync", d) for j in range(i, cut))
                    for d in dirs_of(op))
            else:
                continue
            if not later:
                loose.append(i)
        drops = {frozenset(), frozenset(loose)}
        drops.update(frozenset([i]) for i in loose)
        drops.update(frozenset(loose) - {i} for i in loose)
        for drop in drops:
            yield cut, (lambda d, c: lambda i: i < c and i not in d)(drop, cut)
        for torn in (i for i in loose if ops[i][0] == "data"):
            for alone in (False, True):
                yield cut, (lambda t, c, a: lambda i: i < c and (
                    TORN if i == t else not a or i not in loose))(torn, cut,
                                                                  alone)


def ext4_states(ops, start_names):
    """Names as a prefix of their changes, every fsync committing all
    before it; bytes durable once synced, or before a rename over a file
    commits; the rest all kept, all lost, each one lost or each torn,
    alone or with the rest."""
    n = len(ops)
    for cut in range(n + 1):
        meta = [i for i in range(cut) if dirs_of(ops[i])]
        barrier = max((i for i in range(cut) if ops[i][0] in ("sync",
                                                              "dirsync")),
                      default=-1)
        for m in range(len(meta) + 1):
            if m < len(meta) and meta[m] < barrier:
                continue  # committed by the fsync after it
            kept_meta = set(meta[:m])
            forced = set()
            names = dict(start_names)
            for i in range(cut):
                op = ops[i]
                if op[0] in ("name", "link"):
                    names[op[1]] = op[2]
                elif op[0] == "unlink":
                    names.pop(op[1], None)
                elif op[0] == "rename" and op[1] in names:
                    inode = names[op[1]]
                    if i in kept_meta and op[2] in names:
                        forced.update(j for j in range(i)
                                      if ops[j][0] == "data" and
                                      ops[j][1] == inode)
                    names[op[2]] = names.pop(op[1])
            loose = []
            for i in range(cut):
                op = ops[i]
                if op[0] != "data" or i in forced:
                    continue
                if not any(ops[j] == ("sync", op[1]) for j in range(i, cut)):
                    loose.append(i)
            drops = {frozenset(), frozenset(loose)}
            drops.update(frozenset([i]) for i in loose)
            for drop in drops:
                yield cut, (lambda d, c, k: lambda i: i < c and i not in d and
                            (not dirs_of(ops[i]) or i in k))(drop, cut,
                                                             kept_meta)
            for torn in loose:
                for alone in (False, True):
                    yield cut, (lambda t, c, k, a: lambda i: i < c and (
                        not dirs_of(ops[i]) or i in k) and (
                            TORN if i == t else not a or i not in loose))(
                                torn, cut, kept_meta, alone)


# --- The runs -------------------------------------------------------------


def run_traced(work, scenario):
    board, state, tmp = (os.path.join(work, d) for d in ("board", "state",
                                                         "tmp"))
    for d in (board, state, tmp):
        os.makedirs(d)
    os.chmod(tmp, 0o1777)  # as /tmp is
    log = scenario.get("log") or os.path.join(SOURCE, "examples/callers.log")
    shutil.copy(log, os.path.join(board, "callers.log"))
    outputs = {}
    for name in scenario["outputs"]:
        path = os.path.join(board, name)
        if scenario.get("old", True):
            with open(path, "wb") as f:
                f.write(b"old " + name.encode() + b"\n")
            os.chmod(path, 0o666)
        outputs[path] = None
    if scenario.get("linked"):
        os.link(os.path.join(board, "r.txt"), os.path.join(board, "link.txt"))
    command = [QUILLBOX, "--quiet"] + scenario.get("args", []) + [
        "/I", "callers.log", "/O", "r.txt"
    ]
    # (LeakSanitizer cannot run under a tracer.)
    env = dict(os.environ, TMPDIR=tmp, XDG_STATE_HOME=state,
               QUILLBOX_TEST_NOW="2026-12-26T04:30:00",
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
               ":detect_leaks=0")
    if scenario.get("locked"):
        os.chmod(state, 0o777)
        os.chmod(board, 0o555)
        if os.geteuid() == 0:
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup",
                       "--clear-groups"] + command
    roots = [board, state, tmp]
    start = snapshot(roots)
    before = apply(start, [], lambda i: True)
    trace_path = os.path.join(work, "trace")
    done = subprocess.run(
        ["strace", "-f", "-qq", "-y", "-xx", "-s", str(1 << 26), "-o",
         trace_path, "-e", "trace=" + CALLS] + command,
        cwd=board, env=env, capture_output=True)
    if done.returncode != 0:
        raise SystemExit(f"{scenario['name']}: the run ended "
                         f"{done.returncode}: {done.stderr.decode()}")
    with open(trace_path) as f:
        trace = f.read()
    recorder = Recorder(roots, start[0], board)
    for call in calls_of(trace):
        recorder.take(*call)
    after = snapshot(roots)
    replayed = apply(start, recorder.ops, lambda i: True)
    actual = apply(after, [], lambda i: True)
    if replayed != actual:
        raise SystemExit(
            f"{scenario['name']}: the replayed calls do not make the run's "
            f"files: replayed {sorted(replayed)}, the run left {sorted(actual)}")
    for path in outputs:
        outputs[path] = (before.get(path), actual[path])
    os.chmod(board, 0o755)
    return start, recorder.ops, outputs, tmp, (board, state)


def judge(files, outputs, tmp, copy_dirs, ended):
    """What is wrong with one state after a boot, or None."""
    files = {p: b for p, b in files.items() if not p.startswith(tmp + "/")}
    olds = {old for old, _ in outputs.values()}
    news = {new for _, new in outputs.values()}
    copies = {}
    for path, data in files.items():
        base = os.path.basename(path)
        if os.path.dirname(path) not in copy_dirs:
            continue
        for prefix, truths in (("old", olds), ("new", news)):
            if base.startswith(".quillbox-" + prefix + "-"):
                if data not in truths:
                    return f"{base} holds neither report"
                copies.setdefault(prefix, set()).add(data)
    for path, (old, new) in outputs.items():
        now = files.get(path)
        if ended and now != new:
            return f"{os.path.basename(path)} is not the new one after exit 0"
        if now == old or now == new:
            continue
        if old in copies.get("old", ()) or new in copies.get("new", ()):
            continue
        return f"{os.path.basename(path)} is lost, and no copy holds it"
    return None


def main():
    if shutil.which("strace") is None:
        print("crash_states: no strace here")
        return 77
    probe = subprocess.run(["strace", "-qq", "-o", "/dev/null", "true"],
                           capture_output=True)
    if probe.returncode != 0:
        print("crash_states: strace cannot trace here")
        return 77
    work = tempfile.mkdtemp(prefix="quillbox-crash-states-")
    os.chmod(work, 0o755)  # a run as another user reaches its directories
    big = os.path.join(work, "big.log")
    with open(big, "wb") as f:
        subprocess.run([MAKE_LOG, "5000000", "800", "30", "1"], stdout=f,
                       check=True)
    scenarios = [
        dict(name="a new report", outputs=["r.txt"], old=False),
        dict(name="a report replaced", outputs=["r.txt"]),
        dict(name="in place, by a hard link", outputs=["r.txt"],
             linked=True),
        dict(name="in place, the directory not writable",
             outputs=["r.txt"], locked=True),
        dict(name="every listing form",
             outputs=["r.txt", "o.csv", "o.html", "o.json"],
             args=["--write=csv:o.csv", "--write=html:o.html",
                   "--write=json:o.json"]),
        dict(name="a large JSON listing in place", outputs=["r.txt", "o.json"],
             linked=True, log=big, args=["--write=json:o.json"]),
    ]
    failed = 0
    try:
        for number, scenario in enumerate(scenarios):
            work_of = os.path.join(work, str(number))
            start, ops, outputs, tmp, copy_dirs = run_traced(work_of,
                                                             scenario)
            if not any(op[0] in ("rename", "link") for op in ops):
                raise SystemExit(f"{scenario['name']}: no name was changed: "
                                 "the trace was not read")
            for model, states in (("posix", posix_states(ops)),
                                  ("ext4", ext4_states(ops, start[0]))):
                seen = bad = 0
                for cut, keep in states:
                    seen += 1
                    files = apply(start, ops, keep)
                    wrong = judge(files, outputs, tmp, copy_dirs,
                                  cut == len(ops))
                    if wrong:
                        bad += 1
                        if bad <= 3:
                            print(f"FAIL {scenario['name']} ({model}), cut "
                                  f"after {cut} of {len(ops)} calls: {wrong}")
                print(f"{scenario['name']}: {model}: {seen} crash states of "
                      f"{len(ops)} calls, {bad} wrong")
                failed += bad
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
