"""The README's policies are what users copy first: each one must load and
secure the sample document."""
import json
import pathlib
import re
import shutil

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent
README = (ROOT / "README.md").read_text()


def policies_section():
    start = README.index("## Policies")
    return README[start:README.index("\n## ", start + 1)]


def readme_policies():
    """The full policy block and every inline policy or policy fragment."""
    section = policies_section()
    block = re.search(r"```json\n(.*?)```", section, re.S).group(1)
    found = [("block", json.loads(block))]
    for span in re.findall(r"`([{\"][^`]*)`", section):
        doc = json.loads(span if span.startswith("{") else "{" + span + "}")
        if "password" not in doc:  # the legacy flat form carries no version
            doc.setdefault("policy_version", "1.0")
        found.append((span[:40], doc))
    return found


def test_full_example_is_the_bundled_policy():
    _, block = readme_policies()[0]
    assert block == json.loads((ROOT / "examples/policy.json").read_text())


@pytest.mark.parametrize("name,policy", readme_policies(), ids=lambda v: v if isinstance(v, str) else "")
def test_readme_policy_secures_the_sample(run, tmp_path, name, policy):
    shutil.copy(ROOT / "examples/sample.pdf", tmp_path / "in.pdf")
    (tmp_path / "policy.json").write_text(json.dumps(policy))
    status, out, err = run("secure", "--in", "in.pdf", "--out", "out.pdf", "--policy", "policy.json",
                           "--receipt", "r.json", cwd=tmp_path)
    receipt = json.loads((tmp_path / "r.json").read_text())
    assert (status, receipt["ok"]) == (0, True), (err, receipt)
    assert (tmp_path / "out.pdf").read_bytes().startswith(b"%PDF-")
