"""Installs the independent rules library (chessops, the version pinned in package.json)
beside the program under test, with the node scripts that drive it.

The scripts import the library by name, which node resolves from the script's own folder,
so they are copied into the install folder and run from there. Tests that run at the same
time share the folder under a file lock. Without node, npm or the registry the calling
test is skipped.
"""
import fcntl
import json
import os
import shutil
import subprocess
import sys

from corpus_common import SKIP

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPTS = ("pgn_games.mjs", "replay_check.mjs", "san_check.mjs", "eco_check.mjs",
           "opening_check.mjs", "duplicate_keys.mjs", "position_check.mjs", "chess960_check.mjs")


def skip(why):
    print(f"{why}: skipped")
    sys.exit(SKIP)


def installed_version(folder):
    try:
        with open(os.path.join(folder, "node_modules", "chessops", "package.json")) as handle:
            return json.load(handle).get("version")
    except (OSError, ValueError):
        return None


def install(program):
    """Returns the folder holding node_modules/chessops and the scripts."""
    if not shutil.which("node") or not shutil.which("npm"):
        skip("node and npm are needed to install the chessops rules library")
    with open(os.path.join(HERE, "package.json")) as handle:
        manifest = handle.read()
    wanted = json.loads(manifest)["dependencies"]["chessops"]
    folder = os.path.join(os.path.dirname(os.path.abspath(program)), "corpus-node")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if installed_version(folder) != wanted:
            with open(os.path.join(folder, "package.json"), "w") as handle:
                handle.write(manifest)
            try:
                proc = subprocess.run(["npm", "install", "--no-audit", "--no-fund",
                                       "--loglevel=error"], cwd=folder, capture_output=True,
                                      text=True, timeout=600)
            except subprocess.TimeoutExpired:
                skip("npm install of chessops timed out")
            if proc.returncode != 0 or installed_version(folder) != wanted:
                sys.stdout.write(proc.stdout + proc.stderr)
                skip(f"npm could not install chessops {wanted}")
        for script in SCRIPTS:  # replaced whole, as another test may be running them
            target = os.path.join(folder, script)
            shutil.copyfile(os.path.join(HERE, script), target + ".new")
            os.replace(target + ".new", target)
    return folder
