"""quilvane-cluster on an embedded LocalCluster of two worker processes: its
mosaic equals quilvane-mosaic --jobs 1 byte for byte, also when a worker or a
band process dies on the way; its --html page has the quick-look of one
process; a band that keeps failing fails the job with its own message, leaves
nothing and shuts the cluster down, and so does a hang-up; a job that ends
stops its bands on a separately started worker; a worker that cannot see the
sheets or the program is named with what it could not open; a bad or
unreachable scheduler, or --report, is a usage error; a scheduler without
workers is said to wait.

Run with: python3 driver_test.py DRIVER QUILVANE_MOSAIC QUILVANE_SAMPLEDATA BAND_FAULT_PRELOAD
(BAND_FAULT_PRELOAD: the test library that makes one band misbehave, as
LD_PRELOAD takes it; see tests/host/bands/band_fault_shim.cpp)
"""

import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import time
import unittest

DRIVER = MOSAIC = SAMPLEDATA = BAND_FAULT_PRELOAD = None


def session_members(session):
    """Processes still alive in the session `session` leads."""
    members = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        # After the command: state, ppid, pgrp, session.
        if int(fields[3]) == session and fields[0] != "Z":
            members.append(int(entry))
    return members


def session_left_behind(session, seconds=20):
    """Processes of the session still alive `seconds` after the driver ended.
    A worker, or a helper process of multiprocessing, told to stop may still
    be on its way out when the driver returns; a busy machine draws that out,
    but it must end on its own."""
    deadline = time.monotonic() + seconds
    while True:
        members = session_members(session)
        if not members or time.monotonic() > deadline:
            return members
        time.sleep(0.1)


def read_cmdline(pid):
    """A process's command line, NUL between arguments; empty once it is gone."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read()
    except OSError:
        return b""


def described(pids):
    """Each process by its command line, for a failure message."""
    lines = []
    for pid in pids:
        try:
            with open("/proc/%d/cmdline" % pid, "rb") as f:
                lines.append("%d: %s" % (pid, f.read().replace(b"\0", b" ").decode(errors="replace")))
        except OSError:
            lines.append("%d: (gone)" % pid)
    return "\n".join(lines)


class Driver(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="quilvane-cluster-test-")
        cls.root = cls.scratch.name
        data = os.path.join(cls.root, "data")
        subprocess.run([SAMPLEDATA, data], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(data, "sources.lst")) as f:
            sources = [os.path.join(data, line.strip()) for line in f if line.strip()]
        cls.inputs = ["--", os.path.join(data, "output.txt")] + sources

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def folder(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path)
        return path

    def one_process(self, form, output):
        subprocess.run([MOSAIC, "-q", "--jobs", "1", "-f", form, "-o", output] + self.inputs,
                       check=True, stderr=subprocess.DEVNULL)

    def driver(self, options, env=None, limit=None):
        def child_setup():
            if limit:
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        process = subprocess.Popen([sys.executable, DRIVER, "--mosaic", MOSAIC] + options + self.inputs,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   env=dict(os.environ, **(env or {})), start_new_session=True,
                                   preexec_fn=child_setup)
        out, err = process.communicate(timeout=240)
        return process.returncode, err.decode(), process.pid

    def assertSameFolders(self, expected, actual):
        self.assertEqual(sorted(os.listdir(actual)), sorted(os.listdir(expected)))
        for name in os.listdir(expected):
            with open(os.path.join(expected, name), "rb") as a, open(os.path.join(actual, name), "rb") as b:
                self.assertTrue(a.read() == b.read(), name)

    def test_a_killed_worker_costs_a_retry_not_the_mosaic(self):
        one, many = self.folder("tiff-one"), self.folder("tiff-many")
        self.one_process("tiff", os.path.join(one, "m.tif"))
        marker = os.path.join(self.root, "worker-killed")
        code, err, session = self.driver(
            ["--workers", "2", "--band-rows", "50", "--", "-q", "-o", os.path.join(many, "m.tif")],
            env={"QUILVANE_TEST_ONLY_BAND_FAULT": "kill-parent-once:100:" + marker,
                 "LD_PRELOAD": BAND_FAULT_PRELOAD})
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.exists(marker), "the worker was not killed")
        self.assertRegex(err, r"started a local cluster of 2 worker processes at tcp://127\.0\.0\.1:\d+; "
                              r"(dashboard http://|no dashboard)")
        self.assertSameFolders(one, many)
        left = session_left_behind(session)
        self.assertEqual(left, [], described(left))

    def test_a_band_process_that_dies_once_is_run_again(self):
        one, many = self.folder("lindorra-one"), self.folder("lindorra-many")
        self.one_process("lindorra", os.path.join(one, "m.tif"))
        marker = os.path.join(self.root, "band-aborted")
        code, err, _ = self.driver(
            ["--workers", "2", "--band-rows", "100", "--", "-q", "-f", "lindorra", "-o", os.path.join(many, "m.tif")],
            env={"QUILVANE_TEST_ONLY_BAND_FAULT": "abort-once:200:" + marker, "LD_PRELOAD": BAND_FAULT_PRELOAD})
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.exists(marker), "the band did not abort")
        self.assertSameFolders(one, many)

    def test_a_cog_band_that_dies_while_it_codes_its_tiles_is_run_again(self):
        # The workers compose and compress; the planner lays out the file.
        cog = ["-f", "cog", "--co", "BLOCKSIZE=128"]
        one, many = self.folder("cog-one"), self.folder("cog-many")
        subprocess.run([MOSAIC, "-q", "--jobs", "1"] + cog + ["-o", os.path.join(one, "m.tif")] + self.inputs,
                       check=True, stderr=subprocess.DEVNULL)
        marker = os.path.join(self.root, "cog-band-aborted")
        code, err, session = self.driver(
            ["--workers", "2", "--band-rows", "128", "--", "-q"] + cog + ["-o", os.path.join(many, "m.tif")],
            env={"QUILVANE_TEST_ONLY_BAND_FAULT": "abort-once:256:" + marker, "LD_PRELOAD": BAND_FAULT_PRELOAD})
        self.assertEqual(code, 0, err)
        self.assertTrue(os.path.exists(marker), "the band did not abort")
        self.assertSameFolders(one, many)
        left = session_left_behind(session)
        self.assertEqual(left, [], described(left))

    def test_a_jpeg_2000_image_is_coded_on_the_workers(self):
        # The workers code the tiles, with either coder; the planner puts the
        # JP2 together: the same bytes as the same bands coded by --jobs 2 on
        # this machine.
        for coder in ([], ["--fast"]):
            with self.subTest(coder=coder):
                options = ["-s", "551x1200", "--band-rows", "512", "-f", "ostrevo"] + coder
                name = "jp2" + "".join(coder)
                here, there = self.folder(name + "-here"), self.folder(name + "-there")
                subprocess.run([MOSAIC, "-q", "--jobs", "2"] + options + ["-o", os.path.join(here, "m.ecw")] +
                               self.inputs, check=True, stderr=subprocess.DEVNULL)
                code, err, session = self.driver(["--workers", "2", "--", "-q"] + options +
                                                 ["-o", os.path.join(there, "m.ecw")])
                self.assertEqual(code, 0, err)
                self.assertSameFolders(here, there)
                left = session_left_behind(session)
                self.assertEqual(left, [], described(left))

    def test_a_band_that_keeps_failing_fails_the_job_and_leaves_nothing(self):
        out = self.folder("full")
        # Every file any process of the job writes stops at 300 000 bytes,
        # as on a full disk: the bands fail for a reason of their own.
        code, err, session = self.driver(
            ["--workers", "2", "--band-rows", "50", "--", "-q", "-o", os.path.join(out, "m.tif")], limit=300000)
        self.assertEqual(code, 1, err)
        self.assertRegex(err, r"quilvane-mosaic: error: band of rows \d+ to \d+: cannot write row \d+ of '.*m.tif': "
                              r"File too large \(on worker tcp://127\.0\.0\.1:\d+\)")
        self.assertEqual(os.listdir(out), [])
        left = session_left_behind(session)
        self.assertEqual(left, [], described(left))

    def test_the_page_of_a_driven_job_has_the_quick_look_of_one_process(self):
        one, many = self.folder("page-one"), self.folder("page-many")
        subprocess.run([MOSAIC, "-q", "--jobs", "1", "-f", "raw", "-o", os.path.join(one, "m.kqr"),
                        "--html", os.path.join(one, "r.html")] + self.inputs, check=True, stderr=subprocess.DEVNULL)
        code, err, _ = self.driver(["--workers", "2", "--band-rows", "60", "--", "-q", "-f", "raw",
                                    "-o", os.path.join(many, "m.kqr"), "--html", os.path.join(many, "r.html")])
        self.assertEqual(code, 0, err)
        looks = []
        for folder in (one, many):
            with open(os.path.join(folder, "r.html"), encoding="utf-8") as f:
                page = f.read()
            start = page.find('<image id="quick-look" href="data:image/png;base64,')
            self.assertGreaterEqual(start, 0, folder)
            looks.append(page[start:page.find('"', start + 60)])
        # The bands wrote their rows of it on the workers: the same pixels, so the same image.
        self.assertEqual(looks[0], looks[1])
        self.assertEqual(sorted(os.listdir(many)), ["inparam.txt", "m.kqr", "r.html"])

    def test_a_hang_up_stops_the_job_and_leaves_nothing(self):
        # A closed terminal hangs up on the driver's whole process group
        # while a band waits: the job ends as for Ctrl-C, and nothing stays,
        # neither the output nor a working folder nor the workers' files.
        out, tmp = self.folder("hang-up"), self.folder("hang-up-tmp")
        output = os.path.join(out, "m.tif")
        env = dict(os.environ, TMPDIR=tmp, QUILVANE_TEST_ONLY_BAND_FAULT="hang:100",
                   LD_PRELOAD=BAND_FAULT_PRELOAD)
        process = subprocess.Popen([sys.executable, DRIVER, "--mosaic", MOSAIC, "--workers", "2", "--band-rows",
                                    "50", "--", "-q", "-o", output] + self.inputs[1:],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                   start_new_session=True)
        deadline = time.monotonic() + 120
        waiting = False
        while not waiting and time.monotonic() < deadline:
            for pid in session_members(process.pid):
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as f:
                        waiting = waiting or b"100:150" in f.read()
                except OSError:
                    pass
            time.sleep(0.1)
        self.assertTrue(waiting, "no band waited")
        os.killpg(process.pid, signal.SIGHUP)
        _, err = process.communicate(timeout=120)
        err = err.decode()
        self.assertEqual(process.returncode, 1, err)
        self.assertIn("quilvane-cluster: interrupted (SIGHUP)", err)
        self.assertNotIn("Traceback", err)
        self.assertEqual(os.listdir(out), [])
        self.assertEqual(os.listdir(tmp), [])
        left = session_left_behind(process.pid)
        self.assertEqual(left, [], described(left))

    def test_a_planner_that_is_killed_stops_the_job_at_once(self):
        # The planner (quilvane-mosaic --external-bands) killed with -9 while
        # a band waits: the driver notices within a second or so, stops the
        # bands and says why, instead of waiting for the next band to end.
        out = self.folder("planner-killed")
        env = dict(os.environ, QUILVANE_TEST_ONLY_BAND_FAULT="hang:100", LD_PRELOAD=BAND_FAULT_PRELOAD)
        process = subprocess.Popen([sys.executable, DRIVER, "--mosaic", MOSAIC, "--workers", "2", "--band-rows",
                                    "50", "--", "-q", "-o", os.path.join(out, "m.tif")] + self.inputs[1:],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                   start_new_session=True)
        deadline = time.monotonic() + 120
        planner = waiting = None
        while not (planner and waiting) and time.monotonic() < deadline:
            for pid in session_members(process.pid):
                line = read_cmdline(pid)
                if b"--external-bands" in line:
                    planner = pid
                waiting = waiting or b"100:150" in line
            time.sleep(0.1)
        self.assertTrue(planner and waiting, "no band waited")
        os.kill(planner, signal.SIGKILL)
        killed = time.monotonic()
        _, err = process.communicate(timeout=60)
        err = err.decode()
        # The waiting band would have held the job for a minute.
        self.assertLess(time.monotonic() - killed, 30)
        self.assertEqual(process.returncode, 1, err)
        self.assertIn("quilvane-mosaic, which planned the bands, ended by signal 9; its bands were stopped", err)
        self.assertNotIn("Traceback", err)
        left = session_left_behind(process.pid)
        self.assertEqual(left, [], described(left))

    def test_help_and_what_only_one_process_does(self):
        help = subprocess.run([sys.executable, DRIVER, "--help"], capture_output=True, text=True)
        self.assertEqual(help.returncode, 0)
        self.assertIn("Without --scheduler an embedded LocalCluster", help.stdout)
        self.assertIn("QUILVANE-MOSAIC ARGUMENTS", help.stdout)
        self.assertIn("one band per worker", help.stdout)
        out = self.folder("report")
        code, err, _ = self.driver(["--workers", "2", "--", "--report", "-o", os.path.join(out, "m.tif")])
        self.assertEqual(code, 2, err)
        self.assertIn("--report prints what quilvane-mosaic reads: run quilvane-mosaic --report", err)
        self.assertNotIn("--external-bands", err)
        self.assertEqual(os.listdir(out), [])

    def start_dask(self, *command, env=None):
        """A separately started scheduler or worker (python3 -m distributed.cli.dask_...),
        stopped when the test ends; returns its process."""
        process = subprocess.Popen(["/usr/bin/python3", "-m"] + list(command), stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, start_new_session=True,
                                   env=dict(os.environ, **(env or {})))

        def stop():
            self.stop_worker(process)
            process.stderr.close()
        self.addCleanup(stop)
        return process

    def stop_worker(self, process):
        """Stops a separately started scheduler or worker and everything it started."""
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        process.wait(timeout=60)

    def start_scheduler(self):
        """A scheduler on a free port of this machine, and its address."""
        scheduler = self.start_dask("distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port", "0",
                                    "--dashboard-address", "127.0.0.1:0")
        for line in scheduler.stderr:
            found = re.search(rb"Scheduler at:\s+(tcp://127\.0\.0\.1:\d+)", line)
            if found:
                return found.group(1).decode()
        self.fail("the scheduler did not start")

    def bands_waiting(self, pids, rows):
        return [pid for pid in pids if rows.encode() in read_cmdline(pid)]

    def test_a_scheduler_without_workers_is_said_to_wait(self):
        out = self.folder("no-workers")
        address = self.start_scheduler()
        driver = subprocess.Popen([sys.executable, DRIVER, "--mosaic", MOSAIC, "--scheduler", address, "--",
                                   "-q", "-o", os.path.join(out, "m.tif")] + self.inputs[1:],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, start_new_session=True)
        line = driver.stderr.readline().decode()
        self.assertIn("the scheduler at %s has no workers: waiting for one to join" % address, line)
        os.killpg(driver.pid, signal.SIGINT)
        _, err = driver.communicate(timeout=60)
        self.assertEqual(driver.returncode, 1, err)
        self.assertIn("interrupted", err.decode())
        self.assertEqual(os.listdir(out), [])

    def test_a_job_that_ends_stops_its_bands_on_the_workers(self):
        # A worker of a separately started cluster runs on after the driver:
        # the band it runs must stop when the job ends, however it ends.
        address = self.start_scheduler()
        # The worker's bands are its children: the fault that makes one wait goes to the worker.
        worker = self.start_dask("distributed.cli.dask_worker", address, "--nworkers", "1", "--nthreads", "1",
                                 "--local-directory", self.folder("worker-space"),
                                 env={"QUILVANE_TEST_ONLY_BAND_FAULT": "hang:100", "LD_PRELOAD": BAND_FAULT_PRELOAD})
        for stop in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=stop.name):
                out = self.folder("ended-" + stop.name)
                driver = subprocess.Popen([sys.executable, DRIVER, "--mosaic", MOSAIC, "--scheduler", address,
                                           "--band-rows", "50", "--", "-q", "-o", os.path.join(out, "m.tif")]
                                          + self.inputs[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                          start_new_session=True)
                deadline = time.monotonic() + 120
                while not self.bands_waiting(session_members(worker.pid), "100:150") \
                        and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertTrue(self.bands_waiting(session_members(worker.pid), "100:150"), "no band waited")
                os.kill(driver.pid, stop)
                driver.communicate(timeout=60)
                deadline = time.monotonic() + 20
                while self.bands_waiting(session_members(worker.pid), "100:150") and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(self.bands_waiting(session_members(worker.pid), "100:150"), [])
                # The planner goes with the driver, and takes the output with it.
                deadline = time.monotonic() + 20
                while os.listdir(out) and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(os.listdir(out), [])

    def test_a_worker_that_cannot_see_the_sheets_or_the_program_is_named(self):
        # A worker started where the sheets' folder (or the program's) is an
        # empty folder: its own mount of one over it, in a mount namespace of
        # its own. The job fails naming the worker and what it could not open.
        if subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("this machine makes no mount namespaces")
        sheets = os.path.dirname(self.inputs[1])
        program = os.path.abspath(MOSAIC)
        for hidden, said in ((sheets, sheets), (os.path.dirname(program), "cannot start '%s'" % program)):
            with self.subTest(hidden=hidden):
                address = self.start_scheduler()
                empty = self.folder("empty-" + str(len(said)))
                script = 'mount --bind "$1" "$2" && exec /usr/bin/python3 -m distributed.cli.dask_worker "$3" ' \
                         '--nworkers 1 --nthreads 1 --local-directory "$4"'
                worker = subprocess.Popen(["unshare", "--mount", "--propagation", "private", "sh", "-c", script,
                                           "sh", empty, hidden, address, self.folder("space-" + str(len(said)))],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                          start_new_session=True)
                self.addCleanup(self.stop_worker, worker)
                out = self.folder("blind-" + str(len(said)))
                code, err, _ = self.driver(["--scheduler", address, "--", "-q", "-o", os.path.join(out, "m.tif")])
                self.assertEqual(code, 1, err)
                self.assertIn(said, err)
                self.assertRegex(err, r"\(on worker tcp://127\.0\.0\.1:\d+\)")
                self.assertNotIn("Traceback", err)
                self.assertEqual(os.listdir(out), [])

    def test_bad_or_unreachable_schedulers_are_usage_errors(self):
        out = self.folder("usage")
        for scheduler, message in [
                ("tcp://example.org", "bad scheduler address 'tcp://example.org'"),
                ("tcp://host:70000", "bad scheduler address"),
                ("tcp://a;rm -rf x:8786", "bad scheduler address"),
                ("http://127.0.0.1:8786", "bad scheduler address"),
                ("tcp://127.0.0.1:9", "cannot reach the scheduler at tcp://127.0.0.1:9")]:
            with self.subTest(scheduler=scheduler):
                code, err, _ = self.driver(["--scheduler", scheduler, "--connect-timeout", "2", "--",
                                            "-o", os.path.join(out, "m.tif")])
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)
                self.assertEqual(os.listdir(out), [])


if __name__ == "__main__":
    DRIVER, MOSAIC, SAMPLEDATA, BAND_FAULT_PRELOAD = sys.argv[1:5]
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
