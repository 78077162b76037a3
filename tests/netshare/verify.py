#!/usr/bin/env python3
"""verify.py OUT FS CALLS: what the two machines left in OUT (OUT/share, the
machines' consoles, the host reader's OUT/host-reader.json), checked on the host.
Prints one line a check, [PASS] or [FAIL] (or [seen] for what is only reported),
and a last line RESULT: PASS or FAIL naming the checks that failed; exit status 1
when one did."""
import json
import os
import re
import sys

out, fs, calls = sys.argv[1], sys.argv[2], int(sys.argv[3])
share = os.path.join(out, "share")
GAVE_UP = "not recorded: Permission denied (error 70) while locking"
failed = []


def read(path, mode="r"):
    try:
        with open(path, mode) as f:
            return f.read()
    except OSError:
        return None


def report(phase, what, ok, detail, gating=True):
    mark = "PASS" if ok else "FAIL" if gating else "seen"
    print(f"  [{mark}] {what}: {detail}")
    if gating and not ok:
        failed.append(f"{phase}: {what}")


def names_of(text):
    """The caller names of a list (six lines a record, CR LF; a first list begins
    with one blank), and whether it is whole."""
    if text is None:
        return None, False
    if text.startswith(" "):
        text = text[1:]
    lines = text.split("\r\n")
    whole = lines[-1] == "" and (len(lines) - 1) % 6 == 0
    return [lines[i + 2] for i in range(0, len(lines) - 6, 6)], whole


def runs(phase, vm):
    """Each call of one machine in a phase: number, ms, name, result, locks."""
    base = os.path.join(share, "results", phase, vm)
    times = [l.split() for l in (read(os.path.join(base, "times")) or "").splitlines() if l.strip()]
    logs = (read(os.path.join(base, "run.log")) or "").splitlines()
    locks = (read(os.path.join(base, "locks")) or "").splitlines()
    result = []
    for i, (number, start, end) in enumerate(times):
        m = re.match(r"\S+ node \S+ (.*?): (.*)$", logs[i] if i < len(logs) else "")
        lock = dict(kv.split("=") for kv in locks[i].split()) if i < len(locks) else {}
        result.append({"n": number, "ms": int(end) - int(start), "name": m.group(1) if m else None,
                       "result": m.group(2) if m else "(no --log line)", "locks": {k: float(v) for k, v in lock.items()},
                       "snap": read(os.path.join(base, f"snap.{number}"), "rb")})
    return result, len(logs), len(locks)


def text_of(phase, vm, name):
    return read(os.path.join(share, "results", phase, vm, name)) or ""


def lines_with(text, word):
    return [l.strip() for l in text.splitlines() if word in l]


def hold_phase():
    phase = "hold"
    print(f"== {phase}: a lock held on one machine while the other runs")
    a = {r["n"]: r for r in runs(phase, "A")[0]}
    b = {r["n"]: r for r in runs(phase, "B")[0]}
    check = text_of(phase, "B", "check-while-held")
    said = lines_with(check, "another node's run holds")
    report(phase, "B's --check while A holds the lock warns", bool(said), said[0] if said else check.strip()[-200:])
    r = b.get("001")
    report(phase, "B's call waits for A's lock (12 s) and is recorded",
           bool(r) and r["locks"].get("waited_ms", 0) >= 9000 and r["result"] == "recorded",
           f"took {r['ms']} ms, waited {r['locks'].get('waited_ms')} ms, '{r['result']}'" if r else "no such call")
    r = a.get("001")
    report(phase, "A's call gives up after its 30 s wait while B holds the lock 36 s",
           bool(r) and r["result"].startswith(GAVE_UP) and 29000 <= r["ms"] <= 36000,
           f"took {r['ms']} ms, '{r['result']}'" if r else "no such call")


def check_phase():
    phase = "check"
    print(f"== {phase}: --check on an idle board")
    for vm in "AB":
        text = text_of(phase, vm, "check-idle")
        warnings = lines_with(text, "warning:")
        report(phase, f"--check in {vm}: no warning, a run would succeed",
               "A run would succeed." in text and "exit status 0" in text and not warnings,
               " / ".join(warnings or [l for l in text.splitlines() if l.strip()][-3:]))


def bulletin_rows(data):
    text = re.sub(r"\x1b\[[0-9;]*[A-Za-z]", "", data.decode("cp437", errors="replace"))
    rows = re.findall(r"^\s*\d\d-\d\d-\d\d\s+\d\d:\d\d\s+(\S+ \d{3})", text, re.M)
    return rows, text.startswith("\x0c") and text.endswith("\x01\r\n")


def calls_phase(phase, title, gating=True, board_dir=None, bulletins="bulletins"):
    print(f"== {phase}: {title}")
    board = board_dir or os.path.join(share, "boards", phase)
    machines = {}
    for vm in "AB":
        rs, n_logs, n_locks = runs(phase, vm)
        machines[vm] = rs
        report(phase, f"{vm} made its {calls} calls, each with its --log line",
               len(rs) == calls and n_logs == calls and n_locks == calls,
               f"{len(rs)} calls, {n_logs} --log lines, {n_locks} lock counts", gating)
    everyone = [r for rs in machines.values() for r in rs]
    kinds = {}
    for r in everyone:
        kinds[r["result"]] = kinds.get(r["result"], 0) + 1
    bad = [f"{vm} {r['n']}: {r['result']}" for vm, rs in machines.items() for r in rs
           if r["result"] not in ("recorded", "list created")]
    report(phase, "every call recorded, no failure of any kind", not bad and kinds.get("list created", 0) <= 1,
           "; ".join(f"{v}x '{k}'" for k, v in sorted(kinds.items(), key=lambda kv: -kv[1])), gating)
    if bad:
        print("    first failures: " + " | ".join(bad[:5]))
    for vm, rs in machines.items():
        expected = [f"M{vm} {i:03d}" for i in range(1, calls + 1)]
        report(phase, f"{vm}'s --log lines name its callers in its order", [r["name"] for r in rs] == expected,
               f"{sum(1 for r in rs if r['name'])} lines", gating)
    waited = {vm: sum(1 for r in rs if r["locks"].get("waits", 0) > 0) for vm, rs in machines.items()}
    longest = max([r["locks"].get("waited_ms", 0) for r in everyone] or [0])
    durations = sorted(r["ms"] for r in everyone)
    median = durations[len(durations) // 2] if durations else 0
    print(f"    lock waits: A {waited['A']}, B {waited['B']} calls waited, the longest {longest:.0f} ms; "
          f"a call took {median} ms (median), {durations[-1] if durations else 0} ms at most")

    recorded = {r["name"] for r in everyone if r["result"].startswith("recorded") or r["result"] == "list created"}
    order = {f"M{vm} {i:03d}": (vm, i) for vm in "AB" for i in range(1, calls + 1)}
    # Every list anyone read: the host reader's, the machines' own after each call,
    # and the last one; each must be whole, hold at most 15 records, all of them
    # recorded calls in each machine's order, and every record must have one
    # successor in all of them (else an update was lost).
    host = json.loads(read(os.path.join(out, "host-reader.json")) or "{}")
    versions = host.get("versions", {}).get(phase, [])
    final = read(os.path.join(board, "WIRPEL.DAT"), "rb")
    lists = [("host", v) for v in versions] + [(f"{vm} {r['n']}", r["snap"].decode("latin-1"))
                                                 for vm, rs in machines.items() for r in rs if r["snap"] is not None]
    lists.append(("final", final.decode("latin-1") if final is not None else None))
    broken, successors, conflicts, seen = [], {}, set(), set()
    for who, text in lists:
        names, whole = names_of(text)
        if names is None or not whole or len(names) > 15 or any(n not in recorded for n in names):
            broken.append(who)
            continue
        seen.update(names)
        for vm in "AB":
            mine = [order[n][1] for n in names if order[n][0] == vm]
            if mine != sorted(mine):
                broken.append(who)
        for x, y in zip(names, names[1:]):
            if successors.setdefault(x, y) != y:
                conflicts.add(f"{x} then {successors[x]} / {y}")
    report(phase, "every list read is whole, at most 15 recorded calls, each machine's in its order",
           not broken, f"{len(lists)} lists ({len(versions)} seen by the host reader); not so: {broken[:5] or 'none'}",
           gating)
    report(phase, "no update lost: each record has one successor in every list read", not conflicts,
           f"{len(conflicts)} records with two successors {sorted(conflicts)[:3]}", gating)
    unseen = sorted(recorded - seen)
    report(phase, "the host reader saw every recorded call in the list", bool(versions) and not unseen,
           f"{len(recorded)} recorded, not seen: {unseen[:6] or 'none'}", gating)
    snaps = [(vm, r) for vm, rs in machines.items() for r in rs if r["snap"] is not None]
    if snaps:
        missing = [f"{vm} {r['n']}" for vm, r in snaps if r["name"] in recorded
                   and r["name"] not in (names_of(r["snap"].decode("latin-1"))[0] or [])]
        report(phase, "each machine read its own call in the list right after it", not missing,
               f"{len(snaps)} reads; own call missing in {missing[:5] or 'none'}", gating)
    names, whole = names_of(final.decode("latin-1") if final is not None else None)
    ok = bool(names) and whole and len(names) == min(15, len(recorded))
    for vm in "AB":
        mine = [n for n in names or [] if n.startswith(f"M{vm} ")]
        ok = ok and (not mine or mine == [f"M{vm} {i:03d}" for i in range(calls - len(mine) + 1, calls + 1)])
    report(phase, "the final list holds the last 15 calls, each machine's last ones", ok,
           ", ".join(names or ["(none)"]), gating)
    for file in ("WIRPEL.ANS", "WIRPEL.ASC"):
        data = read(os.path.join(board, bulletins, file), "rb")
        if data is None or not names:
            report(phase, f"{file} whole and matching the list", False, "missing", gating)
            continue
        rows, whole = bulletin_rows(data)
        before = names[:-1]
        matches = rows[len(rows) - len(before):] == before and len(rows) - len(before) in (0, 1)
        report(phase, f"{file} whole and listing the callers before the last", whole and matches,
               f"{len(rows)} rows, the last {rows[-1:]}", gating)
    numbers = host.get("numbers", {}).get(phase, {})
    if numbers:
        files = {name: len(seq) for name, seq in numbers.items()}
        again = {name: len(seq) - len(set(seq)) for name, seq in numbers.items()}
        everywhere = [set(seq) for seq in numbers.values()]
        shared = len(set.union(*everywhere)) < sum(len(x) for x in everywhere)
        print(f"    on the server: files under each name {files}; numbers that came back for a later file {again}; "
              f"numbers seen under two names: {'yes' if shared else 'no'}")
    gaps = [g for g in host.get("gaps", []) if f"/boards/{phase}/" in g["file"]]
    report(phase, "the list and the bulletins never missing on the server", not gaps,
           f"{len(gaps)} times missing {sorted({os.path.basename(g['file']) for g in gaps})}", gating)


def nobrl_phase():
    phase = "nobrl"
    print(f"== {phase}: the control, SMB mounted with nobrl (locks stay on each machine)")
    check = text_of(phase, "B", "check-while-held")
    said = [l for l in lines_with(check, "warning:") if "nobrl" in l]
    report(phase, "B's --check while A holds the lock warns of nobrl", bool(said), said[0] if said else check.strip()[-300:])
    b = {r["n"]: r for r in runs(phase, "B")[0]}
    r = b.get("001")
    report(phase, "B's call goes straight through A's lock",
           bool(r) and r["locks"].get("refused", 1) == 0 and r["ms"] < 5000,
           f"took {r['ms']} ms, refused {r['locks'].get('refused')} times, '{r['result']}'" if r else "no such call")


done = set(os.listdir(os.path.join(share, "results"))) if os.path.isdir(os.path.join(share, "results")) else set()
expected = ["hold", "check", "stress", "samedir", "reader"] + (["noleases", "oplocks", "nobrl"] if fs == "smb" else [])
plan = os.environ.get("WT_PLAN", "all")
for phase in expected:
    if phase not in done:
        if plan == "all" or phase in plan.split(","):
            print(f"== {phase}")
            report(phase, "the phase ran", False, "no results")
        continue
    if phase == "hold":
        hold_phase()
    elif phase == "check":
        check_phase()
    elif phase == "stress":
        calls_phase(phase, f"{calls} calls from each machine at once")
    elif phase == "samedir":
        calls_phase(phase, "the same, the bulletins in the program directory", bulletins="")
    elif phase == "reader":
        calls_phase(phase, "the same, each machine reading the list after each of its calls")
    elif phase == "noleases":
        calls_phase(phase, "the reader phase on a server with smb2 leases = no and oplocks = no",
                    board_dir=os.path.join(out, "share-noleases", "boards", "noleases"))
    elif phase == "oplocks":
        calls_phase(phase, "the reader phase on a server with smb2 leases = no but oplocks (reported, not required)",
                    gating=False, board_dir=os.path.join(out, "share-oplocks", "boards", "oplocks"))
    elif phase == "nobrl":
        nobrl_phase()
for vm in "AB":
    console = (read(os.path.join(out, f"machine-{vm}.log"), "rb") or b"").decode("latin-1")
    for line in console.splitlines():
        if "mounted:" in line or "FAILED" in line or "TIMED OUT" in line or " calls in " in line:
            print(f"machine {vm}: {line.split(': ', 1)[-1][:220]}")
print("RESULT:", "PASS" if not failed else "FAIL: " + "; ".join(failed))
sys.exit(1 if failed else 0)
