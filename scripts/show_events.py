#!/usr/bin/env python3
"""Prints the event records of an events directory as a table, oldest first."""
import json
import os
import sys


def main():
    directory = sys.argv[1]
    rows = []
    for name in os.listdir(directory):
        # Hidden names are writes in progress; only whole records count.
        if name.startswith(".") or not name.endswith(".json"):
            continue
        with open(os.path.join(directory, name), encoding="utf-8") as record:
            rows.append((json.load(record), name))
    rows.sort(key=lambda row: (row[0]["timestamp"], row[1]))
    print(f"{'time':<24}  {'tool':<11}  {'round':<36}  {'event':<12}  task")
    for record, _ in rows:
        print(f"{record['timestamp']:<24}  {record['tool']:<11}  {record['roundID']:<36}  "
              f"{record['event']:<12}  {record.get('taskID', '-')}")


if __name__ == "__main__":
    main()
