#!/usr/bin/env python3
"""Fails when a GoogleTest case CTest runs lacks part of its environment: AF_BUILD_DIR and
AF_SOURCE_DIR for every case, AF_TEST_DB=pg for those under label pg. A list-valued
ENVIRONMENT given to gtest_discover_tests reaches the cases as its first variable only; the
cases then fall back to compiled-in paths, and a pg case runs on SQLite."""
import json
import subprocess
import sys

build = sys.argv[1]
listing = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build, check=True,
                         capture_output=True, text=True).stdout
bad = []
cases = 0
for test in json.loads(listing)["tests"]:
    command = test.get("command") or []
    if not any(a.startswith("--gtest_filter=") for a in command):
        continue
    cases += 1
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    env = props.get("ENVIRONMENT", [])
    names = {e.split("=", 1)[0]: e.split("=", 1)[1] for e in env if "=" in e}
    missing = [n for n in ("AF_BUILD_DIR", "AF_SOURCE_DIR") if n not in names]
    if "pg" in props.get("LABELS", []) and names.get("AF_TEST_DB") != "pg":
        missing.append("AF_TEST_DB=pg")
    if missing:
        bad.append(f"{test['name']}: {', '.join(missing)}")
if cases == 0:
    print("no GoogleTest cases listed")
    sys.exit(1)
for line in bad:
    print(line)
print(f"{cases} cases, {len(bad)} without their whole environment")
sys.exit(1 if bad else 0)
