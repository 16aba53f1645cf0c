#!/usr/bin/env python3
r"""Runs a transcript of the nemb tool: the commands a user types and what each must print.

Usage: transcript.py [--keep-going] CASE_FILE

A case file (tool/tests/*.case) is read line by line:

    # a note             what the next commands show; printed with a failure
    $ COMMAND            a command, run by bash; the lines after it that begin with a space
                         continue it (a loop, a long command broken with a backslash)
    > LINE               a line the command must write to standard output
    ! LINE               a line the command must write to standard error
    >~ REGEX             a line of standard output that the Python regular expression matches
                         as a whole (!~ for standard error)
    > ...                any number of lines of standard output, none included (! ... for
                         standard error)
    ? STATUS             the command's exit status; without it the command must succeed (0)
    -- NAME --           after the last command: the lines after it, up to the next such line,
                         are the file NAME, written to the work folder before the first command

Blank lines are ignored, and expectations follow their command directly. Standard output and
standard error must match their lines completely: a command without any "> " line must print
nothing on standard output, and the same for "! ". A last line without a newline counts as a line.

All the commands of a case run one after the other in one bash session, in the work folder, so
variables and functions set by one command are there for the next ones, as in a terminal. A
command reads /dev/null unless it redirects its standard input, and the session has pipefail set:
a pipeline fails when any of its commands does, with the status of the last one that failed.
Before the first command the session has sourced helpers.bash (beside this file) and has these
variables: NEMB (the tool, which is also the first `nemb` on PATH), WORK (the work folder),
NEMB_TESTS (the folder of this file), NEMB_PYTHON (the Python running this file) and, from the
environment, NEMB_LOG_SAMPLES, NEMB_IDENTITY_SAMPLES, NEMB_MAN_PAGE and NEMB_COMPLETION. LC_ALL
is C.

Expected lines are expanded by the session after their command ran: $NAME, ${NAME} and
$(COMMAND) are replaced as bash replaces them inside double quotes, and \$ stands for a $. Nothing
else is special: quotes, backslashes and backticks stay as they are. In a "~" line the values go
into the regular expression as they are, not escaped.

Environment: NEMB (the tool) and NEMB_WORK (a folder the case may empty and use). The runner stops
at the first command whose status or output differs (with --keep-going it goes on, which helps
while writing a case), prints the case file's line, the note above the command, the command and
the differences (- expected, + actual), and exits with 1.
"""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from typing import List, Optional

# Longest time one command may take before the case fails, in seconds (below CTest's TIMEOUT, so
# that the report names the command).
COMMAND_TIMEOUT = 120
# Output beyond this many bytes is not compared line by line, and a mismatch is reported by size.
MAX_COMPARED_OUTPUT = 4 << 20

HERE = os.path.dirname(os.path.abspath(__file__))


class CaseError(Exception):
    """A case file that cannot be read, with its location."""


@dataclass
class Step:
    line: int  # where the command starts in the case file
    note: List[str]  # the comment lines just above the command
    command: str
    stdout: List[str] = field(default_factory=list)  # expected lines, markers included
    stderr: List[str] = field(default_factory=list)
    status: int = 0


@dataclass
class Case:
    steps: List[Step]
    files: List[tuple]  # (name, contents)


FILE_HEADER = re.compile(r"^-- (\S.*?) --$")


def parse_case(path: str) -> Case:
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()

    steps: List[Step] = []
    note: List[str] = []
    step: Optional[Step] = None
    status_seen = False
    index = 0
    while index < len(lines):
        text = lines[index]
        number = index + 1
        index += 1
        if FILE_HEADER.match(text):
            index -= 1
            break
        if text.startswith("$ "):
            step = Step(line=number, note=note, command=text[2:])
            note = []
            status_seen = False
            while index < len(lines) and lines[index].startswith(" "):
                step.command += "\n" + lines[index]
                index += 1
            steps.append(step)
            continue
        if text.strip() == "":
            continue
        if text.startswith("#"):
            note.append(text)
            continue
        if text[:1] in (">", "!", "?"):
            if step is None:
                raise CaseError(f"{path}:{number}: an expectation before the first command")
            if note:
                raise CaseError(f"{path}:{number}: an expectation after a comment: "
                                "it belongs right below its command")
            if text.startswith("?"):
                if status_seen or not re.fullmatch(r"\? \d+", text):
                    raise CaseError(f"{path}:{number}: expected one '? STATUS' per command")
                step.status = int(text[2:])
                status_seen = True
                continue
            if not (text in (">", "!") or text[1:2] == " " or text[1:3] == "~ "):
                raise CaseError(f"{path}:{number}: an expected line starts with '> ', '>~ ', "
                                "'! ' or '!~ '")
            (step.stdout if text[0] == ">" else step.stderr).append(text[1:])
            continue
        raise CaseError(f"{path}:{number}: not a command, an expectation, a comment or a file: "
                        f"{text!r}")

    files = []
    while index < len(lines):
        header = FILE_HEADER.match(lines[index])
        if not header:
            raise CaseError(f"{path}:{index + 1}: expected a file header '-- NAME --'")
        name = header.group(1)
        if os.path.isabs(name) or ".." in name.split("/"):
            raise CaseError(f"{path}:{index + 1}: a file name inside the work folder: {name}")
        index += 1
        contents = []
        while index < len(lines) and not FILE_HEADER.match(lines[index]):
            contents.append(lines[index] + "\n")
            index += 1
        files.append((name, "".join(contents)))
    if not steps:
        raise CaseError(f"{path}: no command")
    return Case(steps=steps, files=files)


# An expected line, after expansion: exact text, a regular expression, or "..." for any lines.
@dataclass
class Expected:
    kind: str  # "line", "regex" or "any"
    text: str

    def matches(self, actual: str) -> bool:
        if self.kind == "line":
            return actual == self.text
        if self.kind == "regex":
            try:
                return re.fullmatch(self.text, actual) is not None
            except re.error as problem:
                raise CaseError(f"not a regular expression: {self.text!r}: {problem}") from None
        return True

    def shown(self) -> str:
        return "~ " + self.text if self.kind == "regex" else self.text


def expected_lines(marked: List[str]) -> List[Expected]:
    """Turns the expanded lines (each with its " " or "~" marker) into expectations."""
    result = []
    for text in marked:
        if text.startswith("~"):
            result.append(Expected("regex", text[2:]))
        elif text == " ...":
            result.append(Expected("any", "..."))
        else:
            result.append(Expected("line", text[1:]))
    return result


def compare(expected: List[Expected], actual: List[str]):
    """Aligns the expectations with the actual lines, as many expected lines matched as possible.

    Returns the cost of the alignment (0 when the output is as expected) and the diff as lines
    starting with " " (as expected), "-" (expected, missing) or "+" (not expected).
    """
    rows, columns = len(expected), len(actual)
    # A missing expected line costs more than all unexpected lines together, so that the diff
    # pairs up every line it can and shows the rest as missing or unexpected.
    missing = columns + 1
    # cost[i][j]: the least cost of aligning expected[i:] with actual[j:].
    cost = [[0] * (columns + 1) for _ in range(rows + 1)]
    for j in range(columns - 1, -1, -1):
        cost[rows][j] = cost[rows][j + 1] + 1
    for i in range(rows - 1, -1, -1):
        item = expected[i]
        skip = 0 if item.kind == "any" else missing
        cost[i][columns] = cost[i + 1][columns] + skip
        for j in range(columns - 1, -1, -1):
            best = min(cost[i + 1][j] + skip, cost[i][j + 1] + 1)
            if item.matches(actual[j]):
                best = min(best, cost[i + (item.kind != "any")][j + 1])
            cost[i][j] = best

    diff = []
    i = j = 0
    while i < rows or j < columns:
        item = expected[i] if i < rows else None
        if item is not None and j < columns and item.matches(actual[j]) and \
                cost[i][j] == cost[i + (item.kind != "any")][j + 1]:
            diff.append(" " + actual[j])
            i += item.kind != "any"
            j += 1
        elif item is not None and \
                cost[i][j] == cost[i + 1][j] + (0 if item.kind == "any" else missing):
            if item.kind != "any":
                diff.append("-" + item.shown())
            i += 1
        else:
            diff.append("+" + actual[j])
            j += 1
    return cost[0][0], diff


def split_lines(data: bytes) -> List[str]:
    text = data.decode("utf-8", errors="backslashreplace")
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()
    return lines


# Stand-ins for the characters that an unquoted here-document would interpret outside $(...).
DOLLAR, BACKSLASH, BACKTICK = "\x01", "\x02", "\x03"


def end_of_substitution(text: str, start: int) -> int:
    """The index after the ")" that closes the $( before start."""
    depth, index = 1, start
    while index < len(text) and depth:
        c = text[index]
        if c == "\\":
            index += 1
        elif c == "'":
            closing = text.find("'", index + 1)
            index = len(text) if closing < 0 else closing
        elif c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        index += 1
    return index


def protect(text: str) -> str:
    """Leaves only $NAME, ${NAME} and $(COMMAND) for a here-document to expand."""
    result, index = [], 0
    while index < len(text):
        if text.startswith("\\$", index):
            result.append(DOLLAR)
            index += 2
        elif text.startswith("$(", index):
            end = end_of_substitution(text, index + 2)
            result.append(text[index:end])
            index = end
        else:
            c = text[index]
            result.append({"\\": BACKSLASH, "`": BACKTICK}.get(c, c))
            index += 1
    return "".join(result)


def unprotect(text: str) -> str:
    return text.replace(DOLLAR, "$").replace(BACKSLASH, "\\").replace(BACKTICK, "`")


def quote(text: str) -> str:
    return "'" + text.replace("'", "'\\''") + "'"


class Session:
    """One bash process that runs the commands of a case, one at a time."""

    def __init__(self, work: str, capture: str, environment: dict):
        self.capture = capture
        self.pending = b""
        self.status, status_write = os.pipe()
        with open(os.path.join(capture, "session.out"), "wb") as out, \
                open(os.path.join(capture, "session.err"), "wb") as err:
            self.process = subprocess.Popen(
                ["bash", "--noprofile", "--norc"],
                stdin=subprocess.PIPE,
                stdout=out,
                stderr=err,
                cwd=work,
                env=environment,
                pass_fds=(status_write,),
                start_new_session=True)
        os.close(status_write)
        # The session reports each exit status on its descriptor 3, which no command inherits.
        self.send(f"exec 3>&{status_write} {status_write}>&-\n"
                  "set -o pipefail\n"
                  f"source {quote(os.path.join(HERE, 'helpers.bash'))}\n"
                  "printf '%s\\n' \"$?\" >&3\n")
        if self.wait_status() != 0:
            raise CaseError("helpers.bash failed: " + self.session_errors())

    def send(self, text: str):
        self.process.stdin.write(text.encode("utf-8", errors="surrogateescape"))
        self.process.stdin.flush()

    def wait_status(self) -> Optional[int]:
        """The next status the session reports; None when it ended or took too long."""
        while b"\n" not in self.pending:
            ready, _, _ = select.select([self.status], [], [], COMMAND_TIMEOUT)
            if not ready:
                return None
            chunk = os.read(self.status, 64)
            if not chunk:
                return None
            self.pending += chunk
        line, self.pending = self.pending.split(b"\n", 1)
        return int(line)

    def session_errors(self) -> str:
        with open(os.path.join(self.capture, "session.err"), "rb") as f:
            return f.read().decode("utf-8", errors="backslashreplace").strip()

    def run(self, command: str) -> Optional[int]:
        out = quote(os.path.join(self.capture, "out"))
        err = quote(os.path.join(self.capture, "err"))
        self.send(f"eval -- {quote(command)} </dev/null >{out} 2>{err} 3>&-\n"
                  "printf '%s\\n' \"$?\" >&3\n")
        return self.wait_status()

    def expand(self, lines: List[str]) -> Optional[List[str]]:
        """Expands $NAME, ${NAME} and $(COMMAND) in the expected lines, in the session."""
        if not any("$" in text for text in lines):
            return list(lines)
        target = quote(os.path.join(self.capture, "expected"))
        errors = quote(os.path.join(self.capture, "expansion"))
        variable, delimiter = "__transcript_expanded", "__END_OF_EXPECTED_LINES__"
        # Each line starts with "|", so that none can end the here-document early.
        body = "".join("|" + protect(text) + "\n" for text in lines)
        self.send(f"{{ IFS= read -r -d '' {variable} <<{delimiter}\n{body}{delimiter}\n"
                  f"}} 2>{errors}; printf '%s' \"${variable}\" >{target}; unset {variable}\n"
                  "printf '%s\\n' \"$?\" >&3\n")
        if self.wait_status() is None:
            return None
        problems = self.read("expansion")
        if problems:
            raise CaseError("expanding the expected lines failed: " +
                            problems.decode("utf-8", errors="backslashreplace").strip())
        expanded = self.read("expected").decode("utf-8", errors="surrogateescape").split("\n")
        expanded.pop()
        if len(expanded) != len(lines) or not all(text.startswith("|") for text in expanded):
            raise CaseError("an expected line expands to more than one line: " + repr(expanded))
        return [unprotect(text[1:]) for text in expanded]

    def read(self, name: str) -> bytes:
        with open(os.path.join(self.capture, name), "rb") as f:
            return f.read(MAX_COMPARED_OUTPUT + 1)

    def close(self, wait: bool):
        if wait:
            try:
                self.send("exit 0\n")
                self.process.stdin.close()
                self.process.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                pass
        # Background commands that a case left running end with their session.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        os.close(self.status)


def report(path: str, step: Step, problems: List[str]):
    print(f"FAIL {path}:{step.line}")
    for text in step.note:
        print(text)
    for number, text in enumerate(step.command.split("\n")):
        print(("$ " if number == 0 else "") + text)
    for text in problems:
        print(text)


def check_output(name: str, marked: List[str], data: bytes) -> List[str]:
    if len(data) > MAX_COMPARED_OUTPUT:
        return [f"{name}: more than {MAX_COMPARED_OUTPUT} bytes (- expected, + actual):",
                *("  -" + text for text in marked)]
    differences, diff = compare(expected_lines(marked), split_lines(data))
    if differences == 0:
        return []
    return [f"{name} (- expected, + actual):", *("  " + text for text in diff)]


def run_case(path: str, keep_going: bool) -> int:
    case = parse_case(path)
    work = os.environ.get("NEMB_WORK")
    tool = os.environ.get("NEMB")
    if not work or not tool:
        raise CaseError("NEMB (the tool) and NEMB_WORK (a work folder) must be set")
    work = os.path.abspath(work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    for name, contents in case.files:
        target = os.path.join(work, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "w", encoding="utf-8") as f:
            f.write(contents)

    with tempfile.TemporaryDirectory(prefix="transcript-") as capture:
        bin_folder = os.path.join(capture, "bin")
        os.mkdir(bin_folder)
        os.symlink(os.path.abspath(tool), os.path.join(bin_folder, "nemb"))
        environment = dict(os.environ)
        environment.pop("BASH_ENV", None)
        environment.pop("ENV", None)
        environment.update({
            "NEMB": os.path.abspath(tool),
            "WORK": work,
            "NEMB_TESTS": HERE,
            "NEMB_PYTHON": sys.executable,
            "PATH": bin_folder + os.pathsep + environment.get("PATH", "/usr/bin:/bin"),
            "LC_ALL": "C",
        })
        session = Session(work, capture, environment)
        responsive = True
        failed = 0
        try:
            for step in case.steps:
                status = session.run(step.command)
                if status is None:
                    report(path, step, [f"no exit status within {COMMAND_TIMEOUT} seconds, or "
                                        "the session ended: " + session.session_errors()])
                    responsive = False
                    return 1
                problems = []
                if status != step.status:
                    problems.append(f"exit status {status}, expected {step.status}")
                actual_out, actual_err = session.read("out"), session.read("err")
                stdout, stderr = session.expand(step.stdout), session.expand(step.stderr)
                if stdout is None or stderr is None:
                    problems.append("the expected lines did not expand: " +
                                    session.session_errors())
                else:
                    problems += check_output("stdout", stdout, actual_out)
                    problems += check_output("stderr", stderr, actual_err)
                if problems:
                    report(path, step, problems)
                    failed += 1
                    if not keep_going:
                        return 1
        finally:
            session.close(wait=responsive)
    if failed:
        print(f"{path}: {failed} of {len(case.steps)} commands differ")
        return 1
    print(f"{path}: {len(case.steps)} commands as expected")
    return 0


def main() -> int:
    arguments = sys.argv[1:]
    keep_going = arguments[:1] == ["--keep-going"]
    if keep_going:
        arguments = arguments[1:]
    if len(arguments) != 1:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        return run_case(arguments[0], keep_going)
    except CaseError as problem:
        print(f"FAIL {problem}")
        return 1


if __name__ == "__main__":
    sys.exit(main())
