"""Black-box tests of a run that is sent SIGINT, SIGTERM or SIGHUP: the first
signal ends it at its next check with an E099 receipt and nothing of the
document left beside the output; a second ends it at once, also with nothing
left. Runs are held still at a pause point so the signal lands where the test
says, with no clock involved."""
import pathlib
import signal
import sys
import time

import pytest

from test_file_safety import LABELLED, PausedRun, one_page, pausable  # noqa: F401

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "bench"))
from inputs import images_doc  # noqa: E402

ENCRYPTED = {"policy_version": "1.0", "encryption": {"enabled": True, "user_password": "u"}}
ENCRYPTED_LABELLED = dict(LABELLED, encryption={"enabled": True, "user_password": "u"})


def leftovers(folder, keep):
    """Everything beside the output that the run made and did not remove."""
    return sorted(p.name for p in folder.iterdir() if p.name not in keep)


@pytest.mark.parametrize("sig,point", [
    (signal.SIGTERM, "labels-applied"),
    (signal.SIGINT, "working-file-claimed"),
    (signal.SIGHUP, "labels-applied"),
])
def test_first_signal_ends_the_run_with_an_e099_receipt(pausable, tmp_path, sig, point):
    inp = tmp_path / "in.pdf"
    inp.write_bytes(one_page(b"SECRET-SIGNAL"))
    run = PausedRun(pausable, tmp_path, point, inp, tmp_path / "out.pdf", ENCRYPTED_LABELLED)
    run.proc.send_signal(sig)
    status, receipt = run.resume()
    assert status == 4
    assert receipt["error"] == {"code": "E099", "message": f"interrupted by signal {sig.name}"}
    assert leftovers(tmp_path, {"in.pdf", run.dir.name}) == []
    assert run.proc.stderr.read().decode() == \
        f"PDF processing failed: interrupted by signal {sig.name}\n"


def test_second_signal_removes_everything_at_once(pausable, tmp_path):
    inp = tmp_path / "in.pdf"
    inp.write_bytes(one_page(b"SECRET-SIGNAL"))
    run = PausedRun(pausable, tmp_path, "labels-applied", inp, tmp_path / "out.pdf",
                    ENCRYPTED_LABELLED)
    run.receipt.write_text("an older receipt")
    assert (tmp_path / "out.pdf.tmp").exists()
    # Two different signals: both are delivered, however close together
    # (two of the same kind may merge into one while pending).
    run.proc.send_signal(signal.SIGTERM)
    run.proc.send_signal(signal.SIGINT)
    # Whichever of the two the process takes second ends it.
    assert run.proc.wait(timeout=60) in (128 + signal.SIGINT, 128 + signal.SIGTERM)
    assert leftovers(tmp_path, {"in.pdf", run.dir.name}) == []
    assert run.receipt.read_text() == "an older receipt"


@pytest.fixture(scope="module")
def images(tmp_path_factory):
    """Four pages of incompressible images: about 4 MB."""
    path = tmp_path_factory.mktemp("images") / "images.pdf"
    images_doc(path, count=4)
    return path


PROVENANCE = {"policy_version": "1.0", "encryption": {"enabled": False},
              "provenance": {"enabled": True}}
TAMPER = {"policy_version": "1.0", "encryption": {"enabled": False},
          "tamper_detection": {"enabled": True}}


BUDGET_MS = 3000


@pytest.mark.parametrize("point,policy,budget", [
    ("writing-objects", ENCRYPTED, None),  # halfway through the objects of the encrypting rewrite
    ("stamping-pages", ENCRYPTED_LABELLED, None),  # halfway through the pages being stamped
    # The rewrites that embed provenance and the content hash, with the time
    # budget spent while the run is held: the embedding stops the run there,
    # rather than report a lost embedding and let the time check speak first.
    ("writing-objects", PROVENANCE, BUDGET_MS),
    ("writing-objects", TAMPER, BUDGET_MS),
], ids=["encrypting", "stamping", "provenance", "tamper"])
def test_signal_inside_a_long_loop_stops_it_there(pausable, tmp_path, images, point, policy,
                                                  budget):
    inp = tmp_path / "in.pdf"
    inp.write_bytes(images.read_bytes())
    opts = [f"timeout_ms={budget}"] if budget else []
    run = PausedRun(pausable, tmp_path, point, inp, tmp_path / "out.pdf", policy, opts)
    if budget:
        time.sleep(budget / 1000)  # the budget started before the run got here
    made = leftovers(tmp_path, {"in.pdf", run.dir.name})
    assert "out.pdf.tmp" in made
    if point == "writing-objects":
        # The new file is being written beside its target.
        assert [n for n in made if n.startswith("out.pdf.") and n != "out.pdf.tmp"]
    run.proc.send_signal(signal.SIGTERM)
    status, receipt = run.resume()
    assert status == 4
    assert receipt["error"] == {"code": "E099", "message": "interrupted by signal SIGTERM"}
    assert leftovers(tmp_path, {"in.pdf", run.dir.name}) == []
    assert receipt["warnings"] == []
    assert run.proc.stderr.read().decode() == \
        "PDF processing failed: interrupted by signal SIGTERM\n"
