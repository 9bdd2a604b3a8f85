"""The real business service and the real desktop agent as processes the
fault run starts, stops (SIGTERM), kills (SIGKILL) and starts again on the
same data. Each runs in a process group of its own, so whatever it started
(the agent's xdg-open) goes with it."""

import os
import signal
import socket
import subprocess
import time

from .http import Client, HttpFailure

AGENT_PORT = 48765
AGENT_URL = f"http://127.0.0.1:{AGENT_PORT}"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_busy(port):
    with socket.socket() as s:
        s.settimeout(1)
        return s.connect_ex(("127.0.0.1", port)) == 0


def wait_until(what, ready, timeout, proc=None, log=None):
    """Polls ready() until it is true; fails after `timeout` seconds, or at
    once when the process ends."""
    deadline = time.monotonic() + timeout
    while True:
        if proc is not None and proc.poll() is not None:
            raise RuntimeError(f"{what} ended with status {proc.returncode}{tail(log)}")
        try:
            if ready():
                return
        except (OSError, HttpFailure):
            pass
        if time.monotonic() > deadline:
            raise RuntimeError(f"{what} not reached within {timeout} s{tail(log)}")
        time.sleep(0.05)


def tail(path, lines=20):
    if not path or not os.path.exists(path):
        return ""
    with open(path, encoding="utf-8", errors="replace") as f:
        return "\n--- " + path + "\n" + "".join(f.readlines()[-lines:])


class Program:
    """One program in its own process group, with its output in a log file."""

    def __init__(self, argv, env, log):
        self.argv = argv
        self.env = env
        self.log = log
        self.proc = None

    def spawn(self):
        with open(self.log, "ab") as out:
            self.proc = subprocess.Popen(self.argv, env=self.env, stdin=subprocess.DEVNULL, stdout=out,
                                         stderr=subprocess.STDOUT, start_new_session=True)

    @property
    def running(self):
        return self.proc is not None and self.proc.poll() is None

    def signal_group(self, sig):
        if self.proc is None:
            return
        try:
            os.killpg(self.proc.pid, sig)
        except ProcessLookupError:
            pass

    def stop(self, grace=10):
        """SIGTERM, then SIGKILL when it has not gone within the grace period."""
        if not self.running:
            self._reap()
            return
        self.signal_group(signal.SIGTERM)
        try:
            self.proc.wait(grace)
        except subprocess.TimeoutExpired:
            self.signal_group(signal.SIGKILL)
        self._reap()

    def kill(self):
        self.signal_group(signal.SIGKILL)
        self._reap()

    def _reap(self):
        if self.proc is None:
            return
        self.proc.wait()
        # What the leader started goes with it.
        self.signal_group(signal.SIGKILL)


class Service(Program):
    def __init__(self, executable, data_dir, port, log, passwords, demo=False):
        argv = [executable, "--listen", f"127.0.0.1:{port}", "--data", data_dir]
        if demo:
            argv.append("--demo")
        env = dict(os.environ, MERVANA_ADMIN_PASSWORD=passwords[0], MERVANA_DEMO_PASSWORD=passwords[1])
        super().__init__(argv, env, log)
        self.port = port
        self.url = f"http://127.0.0.1:{port}"
        self.data_dir = data_dir
        self.database = os.path.join(data_dir, "mervana.db")

    def start(self, timeout=60):
        self.spawn()
        client = Client(self.url, timeout=2)
        # Ready once it refuses a read without a session, as it should.
        wait_until("mervana-service on " + self.url,
                   lambda: client.request("GET", "/unidades").status == 401, timeout, self.proc, self.log)
        client.close()


class Agent(Program):
    def __init__(self, executable, home, upstream, log):
        bin_dir = os.path.join(home, "bin")
        os.makedirs(bin_dir, exist_ok=True)
        # The agent opens a browser at start: this xdg-open opens nothing.
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write("#!/bin/sh\nexit 0\n")
        os.chmod(opener, 0o755)
        env = {k: v for k, v in os.environ.items() if k != "APPDATA"}
        env.update(HOME=home, PATH=bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                   MERVANA_UPSTREAM_URL=upstream)
        super().__init__([executable], env, log)
        self.data_dir = os.path.join(home, ".mervana")
        self.startup_log = os.path.join(self.data_dir, "startup.log")

    def _started_lines(self):
        try:
            with open(self.startup_log, encoding="utf-8", errors="replace") as f:
                return f.read().count("iniciado")
        except FileNotFoundError:
            return 0

    def start(self, timeout=60):
        wait_until("the agent's port free", lambda: not port_busy(AGENT_PORT), timeout)
        before = self._started_lines()
        self.spawn()
        client = Client(AGENT_URL, timeout=2)
        # Its own start-up log must say it serves, and the status answer.
        wait_until(os.path.basename(self.argv[0]) + " on " + AGENT_URL,
                   lambda: self._started_lines() > before and client.request("GET", "/desktop/status").status == 200,
                   timeout, self.proc, self.startup_log)
        client.close()

    def queue_file(self):
        return os.path.join(self.data_dir, "queue.json")
