# SPDX-License-Identifier: LGPL-2.1-or-later
"""A real PostgreSQL server for the central-database tests and the benchmark: Debian's initdb and
pg_ctl in a temporary directory, as an unprivileged user (nobody, when the tests run as root), on
a free port, its unix socket in that directory. The role varekd logs in over TCP with a password
from a password file, as a register would."""

import glob
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PASSWORD = "chain-secret-for-tests"

# Run in a session of its own, it waits for the test process to end however it ends (a time-out's
# SIGKILL included: its end of the pipe closes), then stops the server and removes its directory.
GUARD = """
import shutil, subprocess, sys
sys.stdin.buffer.read()
command, data, directory = sys.argv[1:4]
subprocess.run(sys.argv[4:] + [command, "-D", data, "-m", "immediate", "-w", "stop"],
               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
shutil.rmtree(directory, ignore_errors=True)
"""


def postgres_bin():
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"))
    if not found:
        raise RuntimeError("PostgreSQL server not installed (Debian package postgresql)")
    return os.path.dirname(found[-1])


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PostgresServer:
    def __init__(self):
        self.bin = postgres_bin()
        self.directory = tempfile.mkdtemp(prefix="varek-pg-")
        self.data = os.path.join(self.directory, "data")
        self.port = free_port()
        self.as_user = []
        if os.geteuid() == 0:
            nobody = pwd.getpwnam("nobody")
            os.chown(self.directory, nobody.pw_uid, nobody.pw_gid)
            self.as_user = ["runuser", "-u", "nobody", "--"]
        os.chmod(self.directory, 0o755)
        self.passfile = os.path.join(self.directory, "pgpass")
        with open(os.open(self.passfile, os.O_WRONLY | os.O_CREAT, 0o600), "w") as handle:
            handle.write(f"127.0.0.1:*:*:varekd:{PASSWORD}\n")
        read_end, self.guard_pipe = os.pipe()
        self.guard = subprocess.Popen(
            [sys.executable, "-c", GUARD, os.path.join(self.bin, "pg_ctl"), self.data,
             self.directory] + self.as_user, stdin=read_end, start_new_session=True)
        os.close(read_end)
        self.run(["initdb", "-D", self.data, "-U", "postgres", "-E", "UTF8", "--locale=C",
                  "--auth-local=trust", "--auth-host=scram-sha-256"])
        self.start()
        self.psql(f"CREATE ROLE varekd LOGIN PASSWORD '{PASSWORD}'")

    def run(self, args, check=True):
        return subprocess.run(self.as_user + [os.path.join(self.bin, args[0])] + args[1:],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              check=check, timeout=120)

    def start(self):
        options = (f"-p {self.port} -k {self.directory} -c listen_addresses=127.0.0.1 "
                   "-c fsync=off -c max_connections=40")
        self.run(["pg_ctl", "-D", self.data, "-l", os.path.join(self.directory, "server.log"),
                  "-w", "-t", "60", "-o", options, "start"])

    def stop(self, mode="fast"):
        self.run(["pg_ctl", "-D", self.data, "-m", mode, "-w", "-t", "60", "stop"], check=False)

    def running(self):
        return self.run(["pg_ctl", "-D", self.data, "status"], check=False).returncode == 0

    def psql(self, sql, database="postgres"):
        """Runs SQL as the superuser over the socket; returns the rows as lists of texts."""
        result = subprocess.run(
            [os.path.join(self.bin, "psql"), "-X", "-q", "-A", "-t", "-F", "|", "-v",
             "ON_ERROR_STOP=1", "-h", self.directory, "-p", str(self.port), "-U", "postgres",
             "-d", database, "-c", sql],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        if result.returncode != 0:
            raise RuntimeError(f"psql failed: {result.stderr}")
        return [line.split("|") for line in result.stdout.splitlines() if line]

    def create_database(self, name):
        self.psql(f"CREATE DATABASE {name} OWNER varekd")
        return self.uri(name)

    def uri(self, database, port=None):
        return f"postgresql://varekd@127.0.0.1:{port or self.port}/{database}?sslmode=disable"

    def backend_pids(self, database):
        return [int(row[0]) for row in self.psql(
            f"SELECT pid FROM pg_stat_activity WHERE datname = '{database}' "
            "AND application_name = 'varekd'")]

    def close(self):
        if os.path.exists(os.path.join(self.data, "postmaster.pid")):
            self.stop("immediate")
        deadline = time.monotonic() + 10
        while os.path.exists(os.path.join(self.data, "postmaster.pid")) and \
                time.monotonic() < deadline:
            time.sleep(0.1)
        shutil.rmtree(self.directory, ignore_errors=True)
        os.close(self.guard_pipe)  # the guard finds nothing left to do
        self.guard.wait(timeout=30)
