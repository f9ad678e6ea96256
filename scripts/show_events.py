#!/usr/bin/env python3
"""Prints the event records of an events directory as a table, oldest first."""
import json
import os
import sys


def event_records(directory):
    """The event records of a directory in the reading guide's order: time,
    then file name. Hidden names are writes in progress; only whole records
    count."""
    rows = []
    if os.path.isdir(directory):
        for name in os.listdir(directory):
            if name.startswith(".") or not name.endswith(".json"):
                continue
            with open(os.path.join(directory, name), encoding="utf-8") as record:
                rows.append((json.load(record), name))
    rows.sort(key=lambda row: (row[0]["timestamp"], row[1]))
    return [record for record, _ in rows]


def main():
    print(f"{'time':<24}  {'tool':<11}  {'round':<36}  {'event':<12}  task")
    for record in event_records(sys.argv[1]):
        print(f"{record['timestamp']:<24}  {record['tool']:<11}  {record['roundID']:<36}  "
              f"{record['event']:<12}  {record.get('taskID', '-')}")


if __name__ == "__main__":
    main()
