# Sourced by every script that runs ctest: the label selections, defined
# here and nowhere else (tests/ci/check_workflow.sh holds the README's quick
# loop and the Mac runner to them). The labels are tests/CMakeLists.txt's:
# peers, macos, package, demo, root, race.
# shellcheck shell=bash

# What needs the npm registry: the real agents and the macOS cross compiler.
selection_needs_network='^(peers|macos)$'
# What runs on Linux only: those, and the Debian package and the formula's
# stand-in for Homebrew.
selection_linux_only='^(peers|macos|package)$'
# What the unprivileged run leaves out: the Linux-only tests, the race test
# (an attacker of root's runs) and the demo (it installs packages).
selection_not_unprivileged='^(peers|macos|package|race|demo)$'
# What the sanitizer run leaves out: the Linux-only tests and the demo,
# which build the program again without the sanitizers.
selection_not_sanitized='^(peers|macos|package|demo)$'
# What needs root: other owners, permission failures, the race test.
selection_needs_root='^(root|race)$'
