"""Pushing stores to a database of many benches, on a server of the test's own (see with_postgresql):
what the stores hold is there once, however a push ends, and comes back when benches are merged."""

import json
import os
import pathlib
import re
import shutil
import socket
import subprocess
import tempfile
import threading
import unittest

PROGRAM = os.environ["LIMES_PROGRAM"]
SOURCE = pathlib.Path(os.environ["LIMES_SOURCE"])
DATABASE = "postgresql:///postgres"  # the rest comes from the environment
SECRET = "do%20not%20tell"
TABLES = {"bench": "id, name, until IS NULL, created, settings, state_version, last_run, last_judged",
          "quantity": "*", "state": "*", "calibration": "*", "modes": "*", "drift": "*", "run": "*",
          "history": "*", "part": "*", "verdict": "*", "defect": "*", "alarm": "*"}


def limes(*arguments, code=0):
    done = subprocess.run([PROGRAM, *map(os.fsencode, arguments), "--quiet"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, check=False, text=True, errors="replace")
    assert done.returncode == code, (arguments, done.returncode, done.stdout)
    return done.stdout


def push(store, name, *more, database=DATABASE, code=0):
    return limes("push", store, database, "--bench", name, *more, code=code)


def sql(statement):
    return subprocess.run(["psql", "-XAtq", "-v", "ON_ERROR_STOP=1", "-c", statement], check=True,
                          text=True, stdout=subprocess.PIPE).stdout.splitlines()


def empty():
    sql("SET client_min_messages = warning; DROP SCHEMA IF EXISTS limes CASCADE")


def held():
    """Everything in the tables of a bench but its number and when it was pushed."""
    rows = sql(";".join(f"SELECT '{table}', {columns} FROM limes.{table}"
                        for table, columns in TABLES.items()))
    return sorted(re.sub(r"^(\w+)\|\d+", r"\1", row) for row in rows)


def reported(store, *options):
    lines = limes("report", store, "--json", *options).splitlines()
    return [json.loads(line) for line in lines if line.startswith("{")]


class Line:
    """A connection on the way to the server that ends, and calls a function, after some bytes."""

    def __init__(self, most=1 << 60, then=lambda: None):
        self.most, self.then, self.passed = most, then, 0
        self.listener = socket.create_server(("127.0.0.1", 0))
        port = self.listener.getsockname()[1]
        self.address = f"postgresql://127.0.0.1:{port}/postgres"
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        with self.listener, self.listener.accept()[0] as near, \
                socket.socket(socket.AF_UNIX) as far:
            far.connect(os.environ["PGHOST"] + "/.s.PGSQL.5432")
            back = threading.Thread(target=self.forward, args=(far, near, lambda _: True))
            back.start()
            self.forward(near, far, self.count)
            back.join()

    def count(self, data):
        self.passed += len(data)
        if self.passed < self.most:
            return True
        self.then()
        return False

    @staticmethod
    def forward(source, target, goes_on):
        try:
            while (data := source.recv(4096)) and goes_on(data):
                target.sendall(data)
        except OSError:
            pass
        for end in (source, target):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


class PlantTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.stores = {name: cls.make(name, step) for name, step in (("a", 1), ("b", 3))}

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    @classmethod
    def make(cls, name, step):
        """A store with single values, judged parts of all verdicts, and names that are no good."""
        folder = pathlib.Path(cls.folder.name, name)
        folder.mkdir()
        rows = [f"{(i * step) % 17 / 8},{(i * 7 * step) % 11 / 5}" for i in range(60)]
        files = {"good.csv": rows, b"it's \xff\n\\.\t\"bad\".csv": ["1,99", "-50,1", "1,1"],
                 "new.csv": rows[:40]}
        for file, lines in files.items():
            with open(os.path.join(os.fsencode(folder), os.fsencode(file)), "w",
                      encoding="utf-8") as out:
                out.write("torque [N m],loud'\\ness\n" + "\n".join(lines) + "\n")
        store = str(folder / "store.limes")
        limes("learn", store, str(folder / "good.csv"), "--values")
        for code, file in zip((1, 0), list(files)[1:]):
            limes("test", store, os.path.join(os.fsencode(folder), os.fsencode(file)), code=code)
        return store

    def setUp(self):
        empty()

    def test_pushes_what_a_store_holds_and_no_row_twice(self):
        store = self.stores["a"]
        self.assertEqual(push(store, "h/a"), "bench h/a: 60 parts learnt, 43 more judged\n")
        once = held()
        self.assertEqual(push(store, "h/a"), "bench h/a: 60 parts learnt, 0 more judged\n")
        self.assertEqual(held(), once)
        parts = reported(store)
        rows = sql("SELECT jsonb_agg(m ORDER BY position) FROM (SELECT part, position, "
                   "quantity.name, side, verdict, max_deviation, value, limit_value, mean, spread, "
                   "factor, learnt FROM limes.verdict JOIN limes.quantity ON quantity.id = quantity "
                   "AND quantity.bench = verdict.bench) AS m GROUP BY part ORDER BY part")
        self.assertEqual(len(rows), len(parts))
        for row, part in zip(map(json.loads, rows), parts):
            for found, told in zip(row, part["quantities"], strict=True):
                told["limit_value"] = told["limit"]
                self.assertEqual({key: told[key] for key in found if key in told},
                                 {key: value for key, value in found.items() if key in told})
        self.assertTrue(sql("SELECT name FROM limes.part WHERE name LIKE '%bad%1'")[0].endswith(
            'it\'s \\xff\\n\\.\\t"bad".csv:1'))

    def test_follows_what_is_forgotten_and_learnt(self):
        store = shutil.copy(self.stores["a"], self.folder.name + "/follows.limes")
        push(store, "a")
        limes("forget", store, "good.csv:2")
        more = pathlib.Path(store).with_name("more.csv")
        more.write_text("torque [N m],loud'\\ness\n1,1.5\n", encoding="utf-8")
        limes("learn", store, str(more))
        limes("test", store, str(more))
        self.assertEqual(push(store, "a"), "bench a: 60 parts learnt, 1 more judged\n")
        steps = held()
        empty()
        push(store, "a")
        self.assertEqual(held(), steps)

    def test_is_whole_after_a_push_that_ended_anywhere(self):
        push(self.stores["a"], "a")
        whole = held()
        empty()
        line = Line()
        push(self.stores["a"], "a", database=line.address)
        line.thread.join()
        self.assertEqual(held(), whole)
        for i in range(1, 9):
            with self.subTest(i):
                empty()
                ended = []
                line = Line(line.passed * i // 9 if i > 1 else 60,
                            lambda: ended[0].kill() if i % 2 else None)
                ended.append(subprocess.Popen(
                    [PROGRAM, "push", self.stores["a"], line.address, "--bench", "a"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
                told = ended[0].communicate(timeout=60)[1]
                line.thread.join()
                self.assertEqual(ended[0].returncode, -9 if i % 2 else 4, told)
                self.assertTrue(i % 2 or told.startswith("limes: the database: "), told)
                push(self.stores["a"], "a")
                self.assertEqual(held(), whole)
                line.passed = line.passed * 9 // i

    def test_two_pushes_at_once_do_it_once(self):
        push(self.stores["a"], "a")
        whole = held()
        empty()
        both = [subprocess.Popen([PROGRAM, "push", self.stores["a"], DATABASE, "--bench", "a"],
                                 stdout=subprocess.PIPE, text=True) for _ in range(3)]
        told = sorted(p.communicate(timeout=60)[0] for p in both)
        self.assertEqual([t.split(", ")[1] for t in told],
                         ["0 more judged\n"] * 2 + ["43 more judged\n"])
        self.assertEqual(held(), whole)

    def test_sees_another_store_and_one_from_a_backup(self):
        store = shutil.copy(self.stores["a"], self.folder.name + "/moved.limes")
        push(store, "a")
        self.assertIn("another store", push(self.stores["b"], "a", code=2))
        backup = shutil.copy(store, self.folder.name + "/backup.limes")
        file = pathlib.Path(self.stores["a"]).with_name("new.csv")
        limes("test", store, str(file))
        push(store, "a")
        shutil.copy(backup, store)
        self.assertIn("before a backup", push(store, "a", code=2))
        limes("test", store, str(file))
        self.assertIn("was another one", push(store, "a", code=2))
        self.assertIn("83 more judged", push(store, "a", "--anew"))
        self.assertEqual(sql("SELECT count(*), count(until) FROM limes.bench"), ["2|1"])
        self.assertEqual(sql("SELECT count(*) FROM limes.judged"), ["83"])

    def test_merges_benches_as_their_stores(self):
        states = {}
        for name, more in (("stores", [self.stores["a"], self.stores["b"]]),
                           ("plant", ["--from", DATABASE]),
                           ("one", [self.stores["a"], "--from", DATABASE, "--bench", "h/b"])):
            out = f"{self.folder.name}/{name}.limes"
            for bench in "ab":
                push(self.stores[bench], "h/" + bench)
            limes("merge", out, *more, "--again")
            states[name] = limes("show", out, "--json")
            push(out, "joint")
            self.assertEqual(sql("SELECT sum(learnt) FROM limes.state WHERE bench = "
                                 "(SELECT id FROM limes.bench WHERE name = 'joint')"), ["480"])
            sql("DELETE FROM limes.bench WHERE name = 'joint'")
        self.assertEqual(states["plant"], states["stores"])
        self.assertEqual(states["one"], states["stores"])
        out = self.folder.name + "/none.limes"
        self.assertIn("(there are h/a, h/b)",
                      limes("merge", out, "--from", DATABASE, "--bench", "c", code=2))
        sql("UPDATE limes.state SET record = substr(record, 2)")
        limes("merge", out, "--from", DATABASE, code=4)
        sql("UPDATE limes.about SET version = 99")
        for refused in (limes("merge", out, "--from", DATABASE, code=4),
                        push(self.stores["a"], "h/a", code=4)):
            self.assertIn("version 99", refused)
        self.assertFalse(os.path.exists(out))

    def test_pushes_stores_of_older_programs(self):
        store = shutil.copy(SOURCE / "tests/data/store_v1.limes", self.folder.name)
        told = push(store, "old")
        self.assertEqual(push(store, "old"), re.sub(r"\d+ more", "0 more", told))
        self.assertEqual(len(reported(store, "--all-runs")),
                         int(sql("SELECT count(*) FROM limes.judged")[0]))

    def test_tells_no_password(self):
        store, port = self.stores["a"], Line().address.split(":")[2].split("/")[0]
        for code, *arguments in (
                (4, "push", store, f"postgresql://u:{SECRET}@127.0.0.1:1/db"),
                (4, "push", store, f"host=127.0.0.1 port=1 password={SECRET} dbname=db"),
                (4, "push", store, f"postgresql://127.0.0.1:{port}/db?sslmode=require&password={SECRET}"),
                (2, "push", store, f"postgresql://u:{SECRET}/%zz@127.0.0.1/db"),
                (2, "push", store, f"postgresql://u:{SECRET}%zz@127.0.0.1/db"),
                (2, "push", store, f"host=h password='{SECRET} x' {SECRET}"),
                (2, "push", store, DATABASE, f"postgresql://u:{SECRET}@h/db"),
                (2, "merge", store, f"postgresql://u:{SECRET}@h/db"),
                (2, "push", store, "--from", f"postgresql://u:{SECRET}@h/db"),
                (4, "show", f"postgresql://u:{SECRET}@h/db")):
            with self.subTest(arguments):
                told = limes(*arguments, code=code)
                self.assertNotIn("not%20tell", told)
                if "sslmode" in arguments[-1]:
                    self.assertIn("SSL", told)

    def test_the_dashboard_asks_what_is_there(self):
        for bench in "ab":
            push(self.stores[bench], "h/" + bench)
        for value in ("NaN", "Infinity", "-Infinity"):
            sql(f"UPDATE limes.verdict SET excess_in_s = '{value}' WHERE position = "
                f"{len(value) % 4} AND part % 9 = 1")
        sql("INSERT INTO limes.alarm SELECT bench, id, 0, 1, 'up', 5, NULL FROM limes.part "
            "WHERE verdict = 'NOK'")
        dashboard = json.loads((SOURCE / "engines/plant/dashboard.json").read_text("utf-8"))
        benches = dashboard["templating"]["list"][0]["query"]
        self.assertEqual(sql(benches), ["h/a", "h/b"])
        for panel in dashboard["panels"]:
            for target in panel["targets"]:
                query = re.sub(r"\$__timeFilter\((\w+)\)",
                               r"\1 BETWEEN '2000-01-01' AND now()", target["rawSql"])
                query = re.sub(r"\$__timeGroupAlias\((\w+), \$__interval\)",
                               r'floor(extract(epoch FROM \1) / 60) * 60 AS "time"', query)
                query = query.replace("${bench:sqlstring}", "'h/a','h/b'")
                with self.subTest(panel["title"]):
                    self.assertNotIn("$", query)
                    rows = [json.loads(r) for r in sql(f"SELECT to_json(q) FROM ({query}) AS q")]
                    self.assertTrue(rows)
                    if target["format"] == "time_series":
                        self.assertEqual(list(rows[0]), ["time", "metric", "value"])
        share = [r for r in sql("SELECT avg((verdict = 'OK')::integer) FROM limes.judged "
                                "GROUP BY bench ORDER BY bench")]
        ok = [part["verdict"] for part in reported(self.stores["a"])]
        self.assertAlmostEqual(float(share[0]), ok.count("OK") / len(ok))
