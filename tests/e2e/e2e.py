"""Small harness for the end-to-end tests: runs the built programs in scratch
folders and counts checks; the last line reads "N passed, M failed"."""

import os
import subprocess
import sys
import tempfile
import traceback

BIN = os.environ.get("QUORBO_BIN") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build", "bin")


# The status ctest takes for a test that could not run (SKIP_RETURN_CODE).
SKIP = 77


def skip(why):
    """Ends the test as one ctest reports skipped, saying why."""
    print(f"skipped: {why}")
    sys.exit(SKIP)


class Suite:
    """A test's cases. A script may hold parts that ctest runs as tests of
    their own (the part's name as the script's argument, and named on a line
    "# ctest parts: NAME ..." of the script): a case of a part runs only
    there, the other cases only without one."""

    def __init__(self, name):
        self.name = name
        self.passed = 0
        self.failed = 0
        self.part = sys.argv[1] if len(sys.argv) > 1 else None

    def part_case(self, part):
        """A case of the part `part`."""
        def runs(fn):
            if self.part == part:
                self.run_case(fn)
            return fn
        return runs

    def case(self, fn):
        if self.part is None:
            self.run_case(fn)
        return fn

    def run_case(self, fn):
        """Runs one test function in its own scratch folder."""
        with tempfile.TemporaryDirectory(prefix="quorbo-e2e-") as folder:
            try:
                fn(folder)
                self.passed += 1
                print(f"ok   {fn.__name__}")
            except Exception:  # report and go on with the next case
                self.failed += 1
                print(f"FAIL {fn.__name__}")
                traceback.print_exc()
        return fn

    def finish(self):
        print(f"e2e {self.name}: {self.passed} passed, {self.failed} failed")
        sys.exit(1 if self.failed else 0)


def run(program, args, cwd, env=None, stdin=None, timeout=120):
    """Runs a built program; fast pacing and no sound unless `env` says otherwise."""
    full_env = dict(os.environ)
    full_env.setdefault("QUORBO_CLOCK", "fast")
    full_env.setdefault("QUORBO_SOUND", "none")
    full_env.setdefault("QUORBO_VIDEO", "none")
    if env:
        full_env.update(env)
    path = program if os.path.isabs(program) else os.path.join(BIN, program)
    return subprocess.run([path, *args], cwd=cwd, env=full_env, input=stdin,
                          capture_output=True, timeout=timeout)


def kit_with_player(folder, player, name="QUORBO$"):
    """A kit folder `folder`/kit: VELORIN (a link to the built one) and,
    beside it, `player` (a script's text or a program's bytes) under `name`,
    which VELORIN's command interpreter looks for there first. The path of
    the VELORIN to start."""
    kit = os.path.join(folder, "kit")
    os.makedirs(kit, exist_ok=True)
    velorin = os.path.join(kit, "velorin")
    if not os.path.lexists(velorin):
        os.symlink(os.path.abspath(os.path.join(BIN, "velorin")), velorin)
    path = os.path.join(kit, name)
    with open(path, "wb") as f:
        f.write(player if isinstance(player, bytes) else player.encode())
    os.chmod(path, 0o755)
    return velorin


def read_trace(path):
    """The port lines of a trace: (ns, 'in'|'out', port, value)."""
    events = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 4 and parts[1] in ("in", "out"):
                events.append((int(parts[0]), parts[1], int(parts[2], 16), int(parts[3], 16)))
    return events


def expect(condition, message=""):
    if not condition:
        raise AssertionError(message)


def expect_eq(actual, expected, what=""):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")
