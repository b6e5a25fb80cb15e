#!/usr/bin/env python3
"""Every program the project's shell scripts call comes from a package that scripts/setup-debian.sh
installs, so that the two commands work on a new machine and not only on one that happens to have
the program from earlier work.

For each script it finds the programs named in its tool checks (`for tool in ...; do` lists and
`command -v NAME`) and the programs it calls (the command words of its pipelines and lists, and the
command that a wrapper such as `timeout`, `env`, `sh -c` or a function running "$@" runs). Each
program found on this machine is traced to its Debian package (`dpkg -S` on its path, then on the
resolved path). That package must be one that a minimal Debian root already holds (priority
"required", or essential), one of the set-up list, or one that the list's packages depend on (what
apt installs without recommends). A script with a tool check must also name there every program it
calls that the base system lacks, so a missing one is named at once.

usage: setup_packages_test.py [PROJECT_DIR]      exits 1, naming program and package, on a fault
       setup_packages_test.py --self-test        the check itself, on small projects made here
"""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

SHELL_BUILTINS = set(
    """alias bg bind break builtin caller case cd command compgen complete continue declare dirs
    disown do done echo elif else enable esac eval exec exit export false fc fg fi for function
    getopts hash help history if in jobs kill let local logout mapfile popd printf pushd pwd read
    readarray readonly return select set shift shopt source suspend test then time times trap true
    type typeset ulimit umask unalias unset until wait while""".split()
)

# Commands that run the command given after their own options.
WRAPPERS = {"timeout", "env", "exec", "command", "nohup", "taskset", "sudo", "xvfb-run", "unshare",
            "chroot", "time", "sh", "bash", "nice", "setsid", "stdbuf", "xargs", "!"}

LEADING_KEYWORDS = {"if", "then", "else", "elif", "do", "while", "until", "!", "{", "time"}

NAME = re.compile(r"^[A-Za-z_][A-Za-z0-9_.+-]*$")

# The test of a tool check's loop: whether the program it names is there (Q: the quoted "$tool").
TOOL_TEST = re.compile(r"command\s+-v\s+Q\s*(>|\|\|)")


def project_scripts(project):
    patterns = ["scripts/*.sh", ".ci/run", "tests/**/*.sh", "fuzz/**/*.sh", "tools/**/*.sh"]
    found = []
    for pattern in patterns:
        found += glob.glob(os.path.join(project, pattern), recursive=True)
    return sorted(set(found))


def without_heredocs_and_comments(text):
    """The script's lines without here-document bodies and without comments."""
    lines = []
    ending = None
    for line in text.splitlines():
        if ending is not None:
            if line.strip() == ending:
                ending = None
            continue
        heredoc = re.search(r"<<-?\s*['\"]?([A-Za-z_]+)['\"]?", line)
        if heredoc and "<<<" not in line:
            ending = heredoc.group(1)
        if line.lstrip().startswith("#!"):
            continue
        lines.append(re.sub(r"(^|\s)#.*$", "", line))
    return lines


def words_of(segment):
    return [w.strip("\"'`") for w in segment.split()]


def closing(text, i, opening, close):
    """The index just past the bracket that closes the one before i (quotes skipped)."""
    depth = 1
    while i < len(text) and depth:
        c = text[i]
        if c == "\\":
            i += 2
            continue
        if c == "'":
            i = text.find("'", i + 1) + 1 or len(text)
            continue
        if c == '"':
            i = quoted_end(text, i + 1)
            continue
        if text.startswith(opening, i):
            depth += 1
        elif c == close:
            depth -= 1
        i += 1
    return i


def quoted_end(text, i):
    """The index just past the double quote that ends the string starting at i."""
    while i < len(text):
        if text[i] == "\\":
            i += 2
        elif text.startswith("$(", i):
            i = closing(text, i + 2, "(", ")")
        elif text[i] == '"':
            return i + 1
        else:
            i += 1
    return i


def code_of(text):
    """The text with what is quoted data left out: a quoted string becomes one word, but for the
    commands inside it (a command substitution, or the script of `sh -c`), which stay code."""
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        runs_script = re.search(r"(^|\s)-c\s+$", "".join(out[-8:]))
        if c == "\\":
            out.append("Q")
            i += 2
        elif text.startswith("$((", i):
            i = closing(text, i + 3, "((", ")")
            i = i + 1 if i < len(text) and text[i] == ")" else i
            out.append("0")
        elif text.startswith("${", i):
            i = closing(text, i + 2, "{", "}")
            out.append("Q")
        elif c == "'":
            end = text.find("'", i + 1)
            end = len(text) if end < 0 else end
            out.append(" ; " + code_of(text[i + 1:end]) + " ; " if runs_script else "Q")
            i = end + 1
        elif c == '"':
            end = quoted_end(text, i + 1)
            inner = text[i + 1:end - 1]
            if inner == "$@":
                out.append("ARGS")
            elif runs_script:
                out.append(" ; " + code_of(re.sub(r"\\(.)", r"\1", inner)) + " ; ")
            else:
                out.append("Q")
                for substitution in re.finditer(r"\$\(", inner):
                    stop = closing(inner, substitution.end(), "(", ")")
                    out.append(" ; " + code_of(inner[substitution.end():stop - 1]) + " ; ")
            i = end
        else:
            out.append(c)
            i += 1
    return "".join(out)


def functions_running_arguments(code):
    """Names of the functions defined in the code, and those of them that run "$@"."""
    defined = set(re.findall(r"^\s*([A-Za-z_][A-Za-z0-9_]*)\s*\(\)", code, re.M))
    running = set()
    for name in defined:
        start = re.search(r"^\s*" + re.escape(name) + r"\s*\(\)\s*\{", code, re.M)
        body = code[start.end():closing(code, start.end(), "{", "}")]
        if re.search(r"(^|[\s;!])ARGS(\s|;|$)", body):
            running.add(name)
    return defined, running


def checked_tools(code):
    tools = set()
    for listed, body in re.findall(r"\bfor\s+tool\s+in\s+([^;\n]+);\s*do(.*?)\bdone\b", code, re.S):
        if TOOL_TEST.search(body):
            tools.update(w for w in listed.split() if NAME.match(w))
    return tools


def has_tool_check(code):
    return any(TOOL_TEST.search(body) for _, body in re.findall(r"\bfor\s+tool\s+in\s+([^;\n]+);\s*do(.*?)\bdone\b", code, re.S))


def called_programs(code, functions, runners):
    """The words that stand where a command stands."""
    called = set()
    for segment in re.split(r"\|\||&&|[|;&\n]|\$\(|`|\(|\)|\{|\}", code):
        words = segment.split()
        while words and (words[0] in LEADING_KEYWORDS or re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0])):
            words.pop(0)
        if not words or words[0] in ("for", "case", "in", "function", "local", "declare", "export", "readonly"):
            continue
        first = words[0]
        called.add(first)
        wrapping = first in WRAPPERS or first in runners
        for word in words[1:]:
            if not wrapping:
                break
            if word.startswith("-") or re.match(r"^[0-9.,:]+[smhd]?$", word) or "=" in word:
                continue
            if not NAME.match(word):
                continue
            if word in SHELL_BUILTINS or word in functions or shutil.which(word):
                called.add(word)
                wrapping = word in WRAPPERS or word in runners
    return {w for w in called if NAME.match(w) and w not in SHELL_BUILTINS and w not in functions}


def setup_packages(project):
    text = open(os.path.join(project, "scripts/setup-debian.sh"), encoding="utf-8").read()
    listed = re.search(r"zep_packages=\((.*?)\)", text, re.S)
    if not listed:
        sys.exit("FAILED: scripts/setup-debian.sh has no zep_packages list")
    return set(listed.group(1).split())


class Packages:
    """The installed packages as dpkg knows them: their priorities and what they depend on."""

    def __init__(self):
        out = subprocess.run(
            ["dpkg-query", "-W", "-f=${db:Status-Abbrev}\t${Package}\t${Priority}\t${Essential}\t"
             "${Pre-Depends}\t${Depends}\t${Provides}\n"],
            check=True, capture_output=True, text=True).stdout
        self.priority = {}
        self.essential = set()
        self.depends = {}
        self.providers = {}
        for line in out.splitlines():
            status, name, priority, essential, pre, depends, provides = line.split("\t")
            if not status.startswith("ii"):
                continue
            self.priority[name] = priority
            if essential == "yes":
                self.essential.add(name)
            self.depends[name] = [a for a in (pre + "," + depends).split(",") if a.strip()]
            for virtual in provides.split(","):
                if virtual.strip():
                    self.providers.setdefault(virtual.split()[0].split(":")[0], set()).add(name)

    def installed(self, name):
        return name in self.priority

    def base(self, name):
        return self.priority.get(name) == "required" or name in self.essential

    def closure(self, roots):
        """The packages apt installs for the roots without recommends, as installed here."""
        seen = set()
        todo = list(roots)
        while todo:
            name = todo.pop()
            if name in seen:
                continue
            seen.add(name)
            for alternatives in self.depends.get(name, []):
                for alternative in alternatives.split("|"):
                    target = alternative.split()[0].split(":")[0]
                    candidates = [target] if self.installed(target) else sorted(self.providers.get(target, ()))
                    if candidates:
                        todo.extend(candidates)
                        break
        return seen


def owning_packages(programs):
    """For each program found on PATH, the packages that own its path as found or as resolved
    (None for a program not found). One dpkg call: each reads every package's file list."""
    paths_of = {}
    for program in programs:
        found = shutil.which(program)
        if not found:
            continue
        paths = [found, os.path.realpath(found)]
        # The merged /usr: a package may have registered the other spelling of the same path.
        for path in list(paths):
            for a, b in (("/usr/bin/", "/bin/"), ("/usr/sbin/", "/sbin/")):
                if path.startswith(a):
                    paths.append(b + path[len(a):])
                elif path.startswith(b):
                    paths.append(a + path[len(b):])
        paths_of[program] = set(paths)
    every_path = sorted(set().union(*paths_of.values())) if paths_of else []
    owners_of_path = {}
    if every_path:
        out = subprocess.run(["dpkg", "-S"] + every_path, capture_output=True, text=True).stdout
        for line in out.splitlines():
            if line.startswith("diversion by") or ": " not in line:
                continue
            owners, path = line.split(": ", 1)
            owners_of_path.setdefault(path, set()).update(o.strip().split(":")[0] for o in owners.split(","))
    return {program: set().union(*(owners_of_path.get(p, set()) for p in paths_of[program]))
            if program in paths_of else None for program in programs}


def check(project):
    """The faults of the project's scripts, one line each, and how many programs were traced."""
    listed = setup_packages(project)
    packages = Packages()
    provided = packages.closure(name for name in listed if packages.installed(name))
    faults = []
    traced = set()
    scripts = []
    for script in project_scripts(project):
        code = code_of("\n".join(without_heredocs_and_comments(open(script, encoding="utf-8").read())))
        functions, runners = functions_running_arguments(code)
        checked = checked_tools(code) | (set(re.findall(r"command\s+-v\s+([A-Za-z_][A-Za-z0-9_.+-]*)", code)) - {"Q"})
        scripts.append((os.path.relpath(script, project), code, checked, called_programs(code, functions, runners)))
    owners_of = owning_packages(sorted(set().union(*(checked | called for _, _, checked, called in scripts))))
    for relative, code, checked, called in scripts:
        for program in sorted(checked | called):
            owners = owners_of[program]
            if owners is None:
                if program in checked:
                    faults.append(f"{relative} checks for {program}, which is not on this machine's PATH")
                continue
            traced.add(program)
            if not owners or any(packages.base(o) for o in owners):
                continue  # not from a package (the project's own, the user's), or in every root
            if not owners & provided:
                faults.append(f"{relative} calls {program}, from package {', '.join(sorted(owners))}, "
                              "which scripts/setup-debian.sh does not install")
            elif program in called and program not in checked and has_tool_check(code):
                faults.append(f"{relative} calls {program} (package {', '.join(sorted(owners))}) "
                              "but its tool check does not name it")
    return faults, len(traced)


# Small projects: the set-up list, one script, and the fault the check must report (None: none).
SELF_TEST_CASES = [
    ("a program of an unlisted package, run by sh -c inside a waiting function",
     "xdotool", 'wait_for() { until "$@"; do sleep 1; done; }\nwait_for 10 sh -c "xprop -root | grep -q X"\n',
     "calls xprop, from package x11-utils, which scripts/setup-debian.sh does not install"),
    ("its package listed, but the script's tool check leaves it out",
     "xdotool x11-utils",
     'for tool in xdotool; do\n    command -v "$tool" > /dev/null || exit 1\ndone\nhints="$(xprop -root)"\n',
     "calls xprop (package x11-utils) but its tool check does not name it"),
    ("listed and named in the tool check",
     "xdotool x11-utils",
     'for tool in xdotool xprop; do\n    command -v "$tool" > /dev/null || exit 1\ndone\nxprop -root\n', None),
    ("a tool checked for but never called still needs its package",
     "cmake", 'command -v gdb > /dev/null && echo "a debugger"\n',
     "calls gdb, from package gdb, which scripts/setup-debian.sh does not install"),
    ("a program of a package that a listed one depends on", "imagemagick",
     'convert a.png b.png\n', None),
    ("the base system's programs need no listing", "",
     'sed -n 1p x | awk "{ print }" | timeout 5 grep -q y\n', None),
    ("a program named only in quoted text or a comment is not a call", "",
     'echo "the xprop hints (xprop -root)"  # xprop\ncat << EOF\nxprop -root\nEOF\n', None),
]


def self_test():
    failed = 0
    for name, listed, script, expected in SELF_TEST_CASES:
        with tempfile.TemporaryDirectory() as project:
            os.makedirs(os.path.join(project, "scripts"))
            with open(os.path.join(project, "scripts/setup-debian.sh"), "w", encoding="utf-8") as f:
                f.write(f"zep_packages=(\n    {listed}\n)\n")
            with open(os.path.join(project, "scripts/probe.sh"), "w", encoding="utf-8") as f:
                f.write("#!/usr/bin/env bash\n" + script)
            faults, _ = check(project)
            ok = faults == [] if expected is None else len(faults) == 1 and expected in faults[0]
            print(("ok: " if ok else "FAILED: ") + name + ("" if ok else f": expected {expected!r}, got {faults}"))
            failed += not ok
    return 1 if failed else 0


def main():
    if not shutil.which("dpkg"):
        sys.exit("FAILED: no dpkg: this check traces programs to Debian packages")
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    project = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "../.."))
    faults, traced = check(project)
    for fault in faults:
        print("FAILED: " + fault)
    if faults:
        return 1
    print(f"each of the {traced} programs the scripts call comes from the base system or the set-up list")
    return 0


if __name__ == "__main__":
    sys.exit(main())
