"""roamerctl on an account of its own, without a session: preferences, explanations, enrolment."""

import json
import os
import plistlib
import shutil
import subprocess
import unittest

from harness import BUILD, MADE_USER as USER, MadeUser


class RoamerCtl(MadeUser):
    def setUp(self):
        super().setUp()
        self.share = self.top / "share"
        self.root = self.top / "root"
        self.record = self.root / f"Library/Directory/Local/Users/{USER}.plist"
        for folder in (self.home, self.share / USER, self.root / "Library/Preferences"):
            folder.mkdir(parents=True)
        (self.root / "System").symlink_to(BUILD / "root/System")
        self.write(self.home / "Documents/plan.txt", "ours")
        self.write(self.share / USER / "letter.txt", "only there")

    def write(self, path, text):
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
        for item in (path, path.parent):
            shutil.chown(item, USER)
        shutil.chown(self.share / USER, USER)
        shutil.chown(self.home, USER)

    def ctl(self, *arguments):
        done = subprocess.run(
            [BUILD / "bin/roamerctl", *arguments], capture_output=True, text=True, timeout=60, check=False,
            env={"PATH": os.environ["PATH"], "ROAMER_ROOT": str(self.root), "LC_ALL": "C.UTF-8"},
        )
        return done.returncode, done.stdout + done.stderr

    def enroll(self, *options):
        return self.ctl("enroll", USER, "--url", f"file://{self.share}", *options)

    def test_enrolment_brings_both_homes_in_step_or_changes_nothing(self):
        self.write(self.share / USER / "Documents/plan.txt", "theirs, longer")

        def homes():
            return sorted(path for path in self.top.rglob("*") if self.root not in path.parents)

        before = homes()
        for options, status, said in [
            (("--dry-run",), 0, "where both have an item that differs, you are asked"),
            (("--path", "../../x"), 3, "a folder in the share"),
            (("--no-url",), 2, "--no-url"),
        ]:
            with self.subTest(options=options):
                code, text = self.enroll(*options)
                self.assertEqual((code, said in text), (status, True), text)
                self.assertFalse(self.record.exists())
        for url, path, said in [
            (f"file://{self.top}/nowhere", "x", "the share is not there"),
            ("http://files.example.org/x", "x", "must begin with"),
            ("smb://jo:secret@files.example.org/x", "x", "must not carry"),
            (f"file://{self.top}", "home", "are the same folder"),  # the first sync alone sees that
        ]:
            with self.subTest(url=url):
                code, text = self.ctl("enroll", USER, "--url", url, "--path", path)
                self.assertEqual((code, said in text), (3, True), text)
                self.assertFalse(self.record.exists())
                self.assertEqual(homes(), before)

        code, text = self.enroll()
        self.assertEqual(code, 1, text)
        self.assertEqual((self.home / "letter.txt").read_text(), "only there")
        self.assertEqual((self.home / "Documents/plan.txt").read_text(), "ours")
        self.assertEqual((self.share / USER / "Documents/plan.txt").read_text(), "theirs, longer")
        self.assertIn("Documents/plan.txt", self.ctl("conflicts", "--user", USER)[1])
        self.assertIn("already", self.enroll()[1])
        self.assertEqual(self.ctl("get", "isNewMobileAccount", "--user", USER), (0, "false\n"))

        self.assertEqual(self.ctl("unenroll", USER)[0], 0)
        self.assertFalse(self.record.exists())
        self.assertEqual((self.home / "letter.txt").read_text(), "only there")

    def test_a_new_home_is_left_to_the_first_login(self):
        shutil.rmtree(self.home)
        shutil.chown(self.share, USER)
        self.assertEqual(self.enroll("--path", "Jo Ü%20&<")[0], 0)
        self.assertTrue((self.share / "Jo Ü%20&<").is_dir())
        self.assertEqual(self.ctl("get", "isNewMobileAccount", "--user", USER), (0, "true\n"))
        self.assertFalse((self.home / "letter.txt").exists())
        self.assertEqual(self.home.stat().st_uid, self.home.joinpath("Library").stat().st_uid)

    def test_preferences_are_checked_written_and_explained(self):
        self.assertEqual(self.enroll()[0], 0)
        user = ("--user", USER)
        for arguments, status, said in [
            (("set", "periodicSyncOn", "maybe"), 2, "true or false"),
            (("set", "syncPeriodSeconds", "12x"), 2, "number"),
            (("set", "backgroundConflictResolution", "localWins"), 2, "showConflictDialogs, mobileHomeWins"),
            (("set", "syncedFolders", "/etc"), 2, "paths in the home"),
            (("set", "excludedItems", "endswith:.iso"), 2, "endsWith"),
            (("set", "excludedItems", "regex:a("), 2, "cannot be understood"),
            (("set", "excludedItems-managed", "is:x"), 2, "--managed"),
            (("set", "roamerTime", "now"), 2, "written by Roamer itself"),
            (("get", "syncPeriod"), 2, "roamerctl keys"),
            (("set", "syncPeriodSeconds", "300"), 0, "refresh"),
            (("set", "syncedFolders", str(self.home / "Documents")), 0, ""),  # as a shell makes of ~/Documents
            (("get", "syncedFolders"), 0, "~/Documents\n"),
            (("unset", "syncedFolders"), 0, ""),
            (("set", "excludedItems", "endsWith:.iso"), 0, ""),
            (("set", "excludedItems-managed", "fullPath:~/Old", "--managed"), 0, ""),
            (("set", "syncPeriodSeconds", "900", "--managed"), 0, ""),
            (("get", "syncPeriodSeconds"), 0, "900"),
            (("unset", "syncPeriodSeconds", "--managed"), 0, ""),
            (("get", "syncPeriodSeconds"), 0, "300"),
            (("explain", str(self.home / "a/b.iso")), 1, "the person's excludedItems"),
            (("explain", "~/Old/letter.txt"), 1, "the administrator's excludedItems-managed, leaves out Old"),
            (("explain", "~/letter.txt"), 0, "background set  synced"),
            (("explain", "/etc/passwd"), 3, "not below the home"),
        ]:
            with self.subTest(arguments=arguments):
                code, text = self.ctl(*arguments, *user)
                self.assertEqual((code, said in text), (status, True), text)
        file = self.home / "Library/Preferences/com.kestrel.roamer.plist"
        self.assertEqual(file.stat().st_uid, self.home.stat().st_uid)
        self.assertEqual(plistlib.loads(file.read_bytes())["syncPeriodSeconds"], 300)
        status = json.loads(self.ctl("status", "--json", *user)[1])
        self.assertEqual(status["settings"]["excludedItems-managed"]["decidedBy"], "administrator")
        self.assertEqual(status["conflicts"], 0)


if __name__ == "__main__":
    unittest.main()
