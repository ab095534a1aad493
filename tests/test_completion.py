"""The bash completion offers what the engine has: its commands and the
flags of `secure` as the engine's own usage texts list them."""
import json
import pathlib
import re
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
COMPLETION = ROOT / "packaging" / "brisven-engine.bash-completion"


def complete(words, cwd):
    """COMPREPLY for the command line `words`, the cursor at the end of the last word,
    split at "=" as bash does."""
    script = (f'source "{COMPLETION}"\n'
              'COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))\n'
              '_brisven_engine\n'
              'printf "%s\\n" "${COMPREPLY[@]}"\n')
    p = subprocess.run(["bash", "-c", script, "bash", *words], capture_output=True, text=True,
                       cwd=cwd, check=True)
    return sorted(line for line in p.stdout.splitlines() if line)


def usage_entries(text, heading):
    """The first words of the indented lines under `heading` in a usage text."""
    block = text.split(heading + "\n", 1)[1].split("\n\n", 1)[0]
    return sorted(line.split()[0] for line in block.splitlines())


# Commands beyond the top-level usage text, which stays as callers know it;
# each has its own --help.
UNLISTED_COMMANDS = ["batch", "verify"]


def test_commands_are_the_engines(run, tmp_path):
    _, usage, _ = run("help")
    assert complete(["brisven-engine", ""], tmp_path) == \
        sorted(usage_entries(usage.decode(), "Commands:") + UNLISTED_COMMANDS)
    for command in UNLISTED_COMMANDS:
        status, text, _ = run(command, "--help")
        assert status == 0 and text.startswith(b"Usage:\n  brisven-engine " + command.encode())


@pytest.mark.parametrize("command", ["batch", "verify"])
def test_unlisted_command_flags_are_the_engines(run, tmp_path, command):
    _, usage, _ = run(command, "--help")
    assert complete(["brisven-engine", command, "-"], tmp_path) == \
        sorted(usage_entries(usage.decode(), "Options:") + ["--help"])


def test_secure_flags_are_the_engines(run, tmp_path):
    _, usage, _ = run("secure", "--help")
    assert complete(["brisven-engine", "secure", "-"], tmp_path) == \
        sorted(usage_entries(usage.decode(), "Options:") + ["--help"])


def test_engine_option_keys_are_the_documented_ones(run, tmp_path):
    """The completion, the manual page and the README offer the same keys, and the
    engine knows each of them: a bad value of a key it knows is refused, where an
    unknown key would be ignored."""
    manual = (ROOT / "docs" / "brisven-engine.1.md").read_text()
    section = manual.split("# ENGINE OPTIONS\n", 1)[1].split("\n# ", 1)[0]
    keys = sorted(re.findall(r"^\| \*\*(\w+)\*\* \|", section, re.M))
    readme = (ROOT / "README.md").read_text().split("### Engine options\n", 1)[1].split("\n#", 1)[0]
    assert sorted(re.findall(r"^\| `(\w+)` \|", readme, re.M)) == keys
    assert complete(["brisven-engine", "secure", "--engine-opt", ""], tmp_path) == [k + "=" for k in keys]
    for key in keys:
        receipt = tmp_path / f"{key}.json"
        status, _, _ = run("secure", "--in", "a.pdf", "--out", "o.pdf", "--policy", "p.json",
                           "--receipt", str(receipt), "--engine-opt", f"{key}=-7x", cwd=tmp_path)
        assert status == 4, key
        assert json.loads(receipt.read_text())["error"]["details"] == \
            {"error": f'invalid {key} value "-7x"'}


@pytest.mark.parametrize("words,want", [
    (["--in", ""], ["a.pdf", "sub"]),
    (["--out", "=", ""], ["a.pdf", "sub"]),
    (["--policy", ""], ["p.json", "sub"]),
    (["--receipt", "="], ["p.json", "sub"]),
    (["--engine-opt", "reject_weak_crypto", "=", "t"], ["true"]),
    (["--in", "a.pdf", "--po"], ["--policy"]),
])
def test_values(tmp_path, words, want):
    for name in ("a.pdf", "p.json", "notes.txt"):
        (tmp_path / name).write_text("")
    (tmp_path / "sub").mkdir()
    assert complete(["brisven-engine", "secure", *words], tmp_path) == want
