"""The README, the manual page and the reading guide against the program, the
schemas, the peer tests' lock files and each other: the agent versions that
record every event and the tested range, the file-creation masks that are
refused and the modes of the files written under the others, the record
members the guide lists, where the installed schemas and guide are named, the
README's build lines, the README's rule for finding a Python against the one
search that applies it, and the files ARCHITECTURE.md names."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from real_session import SOURCE, load  # noqa: E402

BINARY = os.environ["TOLVANE_BRIDGE_BINARY"]


def read(*path):
    with open(os.path.join(SOURCE, *path), encoding="utf-8") as f:
        return f.read()


def section(text, heading, level="##"):
    """The text of a Markdown section, up to the next heading of its level or above."""
    start = text.index(f"{level} {heading}\n")
    rest = text[start + len(heading) + len(level) + 2:]
    stop = re.search(r"^#{1,%d} " % len(level), rest, re.M)
    return rest[:stop.start()] if stop else rest


def manual_section(name):
    page = read("docs", "tolvane-bridge.1")
    start = page.index(f".SH {name}\n")
    stop = page.find("\n.SH ", start + 1)
    return page[start:stop if stop > 0 else len(page)]


def plain(roff):
    """The words of a piece of the manual page, without its requests and escapes."""
    lines = [re.sub(r"^\.[A-Z]+ ?", "", line) for line in roff.splitlines() if not line.startswith(".\\\"")]
    text = " ".join(lines)
    return re.sub(r"\\[-&%]", lambda m: "-" if m.group(0) == "\\-" else "", text)


def pinned(directory):
    with open(os.path.join(SOURCE, "tests", "peers", *directory, "package.json"), encoding="utf-8") as f:
        dependencies = json.load(f)["dependencies"]
    return dependencies["@anthropic-ai/claude-code"], dependencies["@openai/codex"]


def hook(events, mask):
    payload = json.dumps({"session_id": "s", "hook_event_name": "SessionStart"})
    return subprocess.run([BINARY, "hook", "codex"], input=payload, capture_output=True, text=True, timeout=30,
                          env={"PATH": "/usr/bin:/bin", "TOLVANE_EVENT_DIR": events, "TOLVANE_EXPLAIN": "1"},
                          umask=mask)


def prepare(events, project, mask):
    return subprocess.run([BINARY, "prepare", "codex", "--project", project, "--tool-path", BINARY],
                          capture_output=True, text=True, timeout=30, umask=mask,
                          env={"PATH": "/usr/bin:/bin", "TOLVANE_EVENT_DIR": events, "TOLVANE_EXPLAIN": "1"})


class AgentVersions(unittest.TestCase):
    def test_every_event_from_the_same_version_in_the_readme_and_the_manual(self):
        readme = read("README.md")
        versions = plain(manual_section("AGENT VERSIONS"))
        for agent in ("Claude Code", "Codex"):
            with self.subTest(agent=agent):
                table = re.search(r"^\| %s \| what is recorded \|\n\|---\|---\|\n\| (\S+) and later \| \*\*every event\*\*"
                                  % agent, readme, re.M)
                self.assertIsNotNone(table, "the README's table starts with the versions that record every event")
                self.assertIn(f"{agent} records every event from {table.group(1)} on", versions)
                self.assertEqual(len(re.findall(f"{agent} records every event from", versions)), 1)

    def test_the_tested_range_is_the_peer_tests_pinned_versions(self):
        (claude_newest, codex_newest), (claude_oldest, codex_oldest) = pinned([]), pinned(["oldest"])
        range_sentence = (f"(Claude Code {claude_oldest} and {claude_newest}, Codex {codex_oldest} and "
                          f"{codex_newest})")
        self.assertIn(range_sentence, plain(manual_section("AGENT VERSIONS")))
        readme = read("README.md")
        # "And later" in the tables reaches no further than the newest pinned versions.
        self.assertIn(f"reaches as far as the newest versions tested: Claude Code {claude_newest} and Codex "
                      f"{codex_newest}.", " ".join(readme.split()))
        # The oldest fully supported versions start rows of the README's tables.
        for row in (r"^\| %s and later \| \*\*every event\*\*" % re.escape(claude_oldest),
                    r"^\| %s – [0-9.]+ \| every event but failures" % re.escape(codex_oldest)):
            self.assertIsNotNone(re.search(row, readme, re.M), row)
        guide = read("docs", "reading-events.md")
        self.assertIn(f"at Claude Code {claude_oldest} and {claude_newest}, Codex {codex_oldest} and {codex_newest}",
                      " ".join(guide.split()))


class FileCreationMask(unittest.TestCase):
    """The masks the documents name, run through both commands."""

    def test_the_masks_named_are_refused_or_give_the_modes_named(self):
        guide = " ".join(read("docs", "reading-events.md").split())
        write_bit = re.search(r"0400 \(read-only to its owner\) under a mask that takes the owner's write bit, such as "
                              r"`umask (0[0-7]{3})`", guide)
        hook_refused = re.search(r"A hook run refuses a mask that takes the owner's read bit, such as (0[0-7]{3}),",
                                 guide)
        prepare_refused = re.search(r"`prepare` refuses one that takes the owner's read or execute bit "
                                    r"\((0[0-7]{3}(?:, 0[0-7]{3})*)\)", guide)
        for found in (write_bit, hook_refused, prepare_refused):
            self.assertIsNotNone(found, "the guide's sentences on the mask")
        manual = plain(manual_section("REASONS"))
        [manual_mask] = re.findall(r"the file-creation mask (0[0-7]{3}) would leave the files unusable", manual)
        with tempfile.TemporaryDirectory() as root:
            root = os.path.realpath(root)
            project = os.path.join(root, "project")
            os.mkdir(project)
            for mask, mode in ((0o022, 0o600), (0o077, 0o600), (int(write_bit.group(1), 8), 0o400)):
                with self.subTest(mask=oct(mask)):
                    events = os.path.join(root, f"m{mask:o}", "events")
                    ran = hook(events, mask)
                    self.assertEqual(ran.stderr, "")
                    [name] = os.listdir(events)
                    self.assertEqual(os.stat(os.path.join(events, name)).st_mode & 0o7777, mode)
                    self.assertEqual(prepare(events, project, mask).returncode, 0)
            refused = {int(m, 8) for m in prepare_refused.group(1).split(", ")}
            for mask in {int(hook_refused.group(1), 8), int(manual_mask, 8)} | refused:
                with self.subTest(refused=oct(mask)):
                    events = os.path.join(root, f"r{mask:o}", "events")
                    self.assertEqual(prepare(events, project, mask).returncode, 64)
                    self.assertIn("reason: the file-creation mask", prepare(events, project, mask).stderr)
                    refused_hook = mask & 0o400 != 0
                    self.assertEqual("reason: the file-creation mask" in hook(events, mask).stderr, refused_hook)
                    self.assertEqual(os.path.exists(events) and os.listdir(events) != [], not refused_hook)
            # The manual's example is refused by both commands.
            self.assertTrue(int(manual_mask, 8) & 0o400)


class Places(unittest.TestCase):
    def test_the_guide_lists_the_record_members_of_the_schema(self):
        schema = load(os.path.join(SOURCE, "schemas", "event-record.schema.json"))
        rows = re.findall(r"^\| `(\w+)` \| (yes|no) \| ", section(read("docs", "reading-events.md"),
                                                                  "The members of a record"), re.M)
        self.assertEqual(sorted(name for name, _ in rows), sorted(schema["properties"]))
        self.assertEqual(sorted(name for name, always in rows if always == "yes"), sorted(schema["required"]))

    def test_the_guide_links_the_schemas_from_the_sources_and_from_its_installed_place(self):
        guide = read("docs", "reading-events.md")
        links = re.findall(r"\]\(([^)#]+)\)", guide)
        schemas = os.path.join(SOURCE, "schemas")
        self.assertTrue(any(os.path.realpath(os.path.join(SOURCE, "docs", link)) == schemas for link in links))
        # Installed: share/doc/tolvane-bridge/ and share/tolvane-bridge/schemas/ (the install test follows it).
        installed = os.path.join("/prefix", "share", "doc", "tolvane-bridge")
        self.assertTrue(any(os.path.normpath(os.path.join(installed, link)) == "/prefix/share/tolvane-bridge/schemas"
                            for link in links))

    def test_the_manual_names_the_installed_files_below_the_prefix(self):
        see_also = plain(manual_section("SEE ALSO"))
        for name in sorted(os.listdir(os.path.join(SOURCE, "schemas"))):
            self.assertIn(name, see_also)
        for path in ("share/tolvane-bridge/schemas/", "share/doc/tolvane-bridge/reading-events.md"):
            with self.subTest(path=path):
                # Named as a path below the prefix, not only as a whole path.
                self.assertRegex(see_also, r"(?<![\w/])" + re.escape(path))
                # Named whole only with each prefix: /usr/local and the Debian package's /usr.
                whole = set(re.findall(r"(/[\w/]*?)/" + re.escape(path), see_also))
                self.assertEqual(whole - {"/usr/local", "/usr"}, set())
                if whole:
                    self.assertEqual(whole, {"/usr/local", "/usr"})

    def test_the_readme_builds_in_parallel_with_no_comment_on_the_line(self):
        code, fenced = [], False
        for line in read("README.md").splitlines():
            if line.startswith("```"):
                fenced = not fenced
            elif fenced:
                code.append(line.strip())
        lines = [line for line in code if line.startswith("cmake --build") and "--target" not in line]
        self.assertGreaterEqual(len(lines), 3)
        for line in lines:
            with self.subTest(line=line):
                self.assertRegex(line, r" -j ?(\d+|\"\$\([a-z .-]+\)\")$")
                self.assertNotIn("#", line)


def stand_in_python(directory, name, fit, log):
    """An interpreter named `name` in `directory` that logs its name and the check it was given, and passes the
    check when `fit`."""
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s %s\\n' {name} \"$2\" >> '{log}'\nexit {0 if fit else 1}\n")
    os.chmod(path, 0o755)


class PythonSearch(unittest.TestCase):
    """The README's rule for finding a Python against scripts/find-python.sh, the one search the demo, the
    newest agents' script and the tests' CMake all use."""

    def setUp(self):
        match = re.search(r"in each directory of `PATH` in turn, `(python3)` when it is new enough, else the first "
                          r"of ((?:`python3\.\d+`(?:, | and )?)+) that is", " ".join(read("README.md").split()))
        self.assertIsNotNone(match, "the README's rule for finding a Python was not found")
        self.order = [match.group(1)] + re.findall(r"`(python3\.\d+)`", match.group(2))
        self.tmp = tempfile.TemporaryDirectory(prefix="tolvane-python-search-")
        self.root = self.tmp.name
        self.log = os.path.join(self.root, "log")

    def tearDown(self):
        self.tmp.cleanup()

    def find(self, directories, *modules):
        """find_python over PATH=directories: the Python chosen (None with none), and the names asked in order."""
        search = os.path.join(SOURCE, "scripts", "find-python.sh")
        completed = subprocess.run([shutil.which("bash"), "-c", 'source "$1"; shift; find_python "$@" && printf %s "$python"',
                                    "find", search, *modules], capture_output=True, text=True, timeout=30,
                                   env={"PATH": ":".join(directories)})
        asked = []
        if os.path.exists(self.log):
            with open(self.log, encoding="utf-8") as f:
                asked = f.read().splitlines()
        return (completed.stdout if completed.returncode == 0 else None), asked

    def directory(self, name, fit):
        path = os.path.join(self.root, name)
        os.mkdir(path)
        for version in ["python3"] + [f"python3.{minor}" for minor in range(8, 21)]:
            stand_in_python(path, version, version in fit, self.log)
        return path

    def test_the_names_and_their_order_are_the_readmes(self):
        chosen, asked = self.find([self.directory("none", fit=())])
        self.assertIsNone(chosen)
        self.assertEqual([line.split()[0] for line in asked], self.order)

    def test_each_directory_of_path_in_turn_python3_first(self):
        last = self.order[-1]
        cases = [
            # what each directory of PATH holds that is fit, the chosen one's directory and name
            ([("a", {"python3", last}), ("b", {"python3"})], ("a", "python3")),
            ([("a", {last}), ("b", {"python3"})], ("a", last)),
            ([("a", set(self.order[1:]))], ("a", self.order[1])),
            ([("a", {"python3.10", "python3.99"}), ("b", {last})], ("b", last)),
        ]
        for number, (directories, (where, name)) in enumerate(cases):
            with self.subTest(case=number):
                paths = [self.directory(f"{number}{letter}", fit) for letter, fit in directories]
                chosen, _ = self.find(paths)
                self.assertEqual(chosen, os.path.join(self.root, f"{number}{where}", name))

    def test_the_tests_build_asks_the_same_search_for_jsonschema(self):
        cmake = read("tests", "CMakeLists.txt")
        self.assertTrue("scripts/find-python.sh" in cmake and "find_python jsonschema" in cmake,
                        "the tests' CMake does not ask scripts/find-python.sh for a Python with jsonschema")
        self.assertIsNone(re.search(r"python3\.\d", cmake), "the tests' CMake names interpreters of its own")
        chosen, asked = self.find([self.directory("any", fit={"python3"})], "jsonschema")
        self.assertEqual(chosen, os.path.join(self.root, "any", "python3"))
        self.assertEqual(asked, ["python3 import sys, jsonschema; sys.exit(0 if sys.version_info >= (3, 11) else 1)"])


class Architecture(unittest.TestCase):
    def test_every_file_it_names_exists(self):
        """A name in backquotes that looks like a file of the tree (a folder and a name, or a name with a source
        file's ending) is one: at the top, or below src/ or tests/, as the text names them."""
        text = read("ARCHITECTURE.md")
        endings = (".cc", ".h", ".c", ".sh", ".py", ".md", ".cmake", ".yml", ".rb", ".json", ".txt", ".patch", ".1")
        names = set()
        for quoted in re.findall(r"`([^`\n]+)`", text):
            for word in re.split(r"[\s,()]+", quoted):
                word = word.rstrip(".:;")
                if not word or word.startswith(("/", "-", ".cache")) or any(c in word for c in "*<>$=\"'{}"):
                    continue
                if "/" in word or word.endswith(endings):
                    names.add(word.rstrip("/"))
        self.assertGreater(len(names), 40, "the names were not found in ARCHITECTURE.md")
        missing = sorted(name for name in names
                         if not any(os.path.exists(os.path.join(SOURCE, top, name)) for top in ("", "src", "tests")))
        self.assertEqual(missing, [])

if __name__ == "__main__":
    unittest.main()
