import os
import pathlib
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


@pytest.fixture(scope="session")
def engine():
    path = os.environ.get("BRISVEN_BIN", str(ROOT / "build/release/engine/cmd/brisven-engine/brisven-engine"))
    assert os.path.exists(path), f"engine binary not built: {path}"
    return os.path.abspath(path)


@pytest.fixture
def run(engine):
    """Runs the engine with bytes-level argv and returns (status, stdout, stderr) as bytes."""

    def _run(*args, cwd=None, timeout=120):
        p = subprocess.run([engine, *args], capture_output=True, cwd=cwd, timeout=timeout)
        return p.returncode, p.stdout, p.stderr

    return _run
