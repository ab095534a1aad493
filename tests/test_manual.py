"""The manual page documents what the engine has, its example policies work,
and pandoc turns its source into a page that man renders without complaint."""
import json
import pathlib
import re
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
SOURCE = ROOT / "docs" / "brisven-engine.1.md"


def section(name):
    return SOURCE.read_text().split(f"\n# {name}\n", 1)[1].split("\n# ", 1)[0]


def usage_entries(text, heading):
    block = text.split(heading + "\n", 1)[1].split("\n\n", 1)[0]
    return {line.split()[0] for line in block.splitlines()}


def test_documents_exactly_the_engines_commands(run):
    _, usage, _ = run("help")
    documented = set(re.findall(r"^\*\*([a-z][\w-]*)\*\*", section("COMMANDS"), re.M))
    assert documented == usage_entries(usage.decode(), "Commands:")


@pytest.mark.parametrize("command,heading", [("secure", "OPTIONS"), ("batch", "BATCH"),
                                             ("verify", "VERIFY")])
def test_documents_every_flag(run, command, heading):
    _, usage, _ = run(command, "--help")
    documented = set(re.findall(r"\*\*(--?[\w-]+)\*\*", section(heading).replace("\\-", "-")))
    assert usage_entries(usage.decode(), "Options:") <= documented


def man(roff, width, *options):
    p = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", *options, str(roff)], capture_output=True,
                       text=True, env={"MANWIDTH": str(width), "PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8"})
    assert p.returncode == 0, p.stderr
    return p.stdout, p.stderr


def test_renders_without_warnings(tmp_path):
    roff = tmp_path / "brisven-engine.1"
    subprocess.run(["pandoc", "--standalone", "--from", "markdown-smart", "--to", "man",
                    "--lua-filter", str(ROOT / "packaging" / "man-tables.lua"), "--output", str(roff), str(SOURCE)],
                   check=True)
    assert man(roff, 120, "-Tutf8", "-Z")[1] == ""  # as lintian checks a manual page
    # On an 80-column terminal the tables stay inside the margins and every line
    # can be set (tbl's notes on where its text blocks meet page breaks aside).
    text, warnings = man(roff, 80)
    assert not re.search(r"wider than line width|cannot adjust", warnings), warnings
    text = re.sub(r".\x08", "", text)
    for heading in ("NAME", "SYNOPSIS", "EXIT STATUS", "ERRORS", "WARNINGS", "EXAMPLES"):
        assert f"\n{heading}\n" in text
    assert "W008" in text and "E099" in text


def example_policies():
    blocks = re.findall(r"\n\n((?:    .*\n)+)", section("EXAMPLES") + "\n")
    return [json.loads(re.sub(r"^    ", "", b, flags=re.M)) for b in blocks if b.lstrip().startswith("{")]


def test_example_policies_secure_the_sample(run, tmp_path):
    policies = example_policies()
    assert len(policies) == 2
    for policy in policies:
        (tmp_path / "policy.json").write_text(json.dumps(policy))
        status, _, err = run("secure", "--in", str(ROOT / "examples" / "sample.pdf"), "--out", "out.pdf",
                             "--policy", "policy.json", "--receipt", "r.json", cwd=tmp_path)
        assert (status, json.loads((tmp_path / "r.json").read_text())["ok"]) == (0, True), err
