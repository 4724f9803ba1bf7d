#!/usr/bin/env python3
"""--json names a scenario file whose name is not UTF-8 in valid JSON: the bad byte replaced by
U+FFFD and the replacement stated; a UTF-8 name is given as it is, with no such statement.

    check_json_name.py QUORVEL-EXPLORE SCENARIO"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

program, scenario = os.path.abspath(sys.argv[1]), sys.argv[2]
failed = False
with tempfile.TemporaryDirectory() as work:
    for raw, shown, replaced in ((b"caf\xe9.scn", "caf\ufffd.scn", True), ("café.scn".encode(), "café.scn", False)):
        path = os.path.join(work.encode(), raw)
        shutil.copyfile(scenario, path)
        done = subprocess.run([program, "--json", "--threads", "1", raw], cwd=work, capture_output=True)
        try:
            report = json.loads(done.stdout.decode("utf-8"))  # strict: invalid UTF-8 raises
        except (UnicodeDecodeError, json.JSONDecodeError) as e:
            print(f"FAIL {raw!r}: not valid JSON: {e}")
            failed = True
            continue
        if done.returncode != 0 or report["scenario"] != shown or report.get("scenario_name_replaced", False) != replaced:
            print(f"FAIL {raw!r}: status {done.returncode}, scenario {report['scenario']!r}, "
                  f"replaced {report.get('scenario_name_replaced')!r}")
            failed = True
print("FAIL" if failed else "ok")
sys.exit(1 if failed else 0)
