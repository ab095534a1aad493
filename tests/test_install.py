"""A staged `make install`: DESTDIR and PREFIX are honoured and the installed
engine, manual page, schemas and completion are the build's own."""
import gzip
import os
import pathlib
import shutil
import subprocess

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent


def build_dir():
    binary = pathlib.Path(os.environ.get("BRISVEN_BIN", ""))
    # BIN is <build>/engine/cmd/brisven-engine/brisven-engine.
    build = binary.parents[3] if len(binary.parents) > 3 else None
    if build is None or not (build / "cmake_install.cmake").exists():
        pytest.skip("BRISVEN_BIN is not inside a CMake build folder")
    return build


def test_staged_install_puts_everything_under_destdir_and_prefix(tmp_path):
    if shutil.which("pandoc") is None:
        pytest.skip("pandoc makes the manual page at install time")
    build = build_dir()
    stage, prefix = tmp_path / "stage", "/opt/brisven"
    subprocess.run(["cmake", "--install", str(build), "--prefix", prefix], check=True,
                   env={**os.environ, "DESTDIR": str(stage)}, capture_output=True)
    root = stage / prefix.lstrip("/")
    installed = sorted(str(p.relative_to(stage)) for p in stage.rglob("*") if p.is_file())
    assert all(p.startswith(prefix.lstrip("/") + "/") for p in installed), installed

    engine = root / "bin" / "brisven-engine"
    built = subprocess.run([os.environ["BRISVEN_BIN"], "help"], capture_output=True)
    ran = subprocess.run([engine, "help"], capture_output=True)
    assert (ran.returncode, ran.stdout, ran.stderr) == (built.returncode, built.stdout, built.stderr)
    assert not (root / "bin" / "pdfcore-inspect").exists()  # a developer's probe

    manual = gzip.decompress((root / "share/man/man1/brisven-engine.1.gz").read_bytes()).decode()
    assert ".TH" in manual and ".SH" in manual and "brisven-engine" in manual

    shipped = {p.name: p.read_bytes() for p in (root / "share/brisven-engine/schemas").iterdir()}
    ours = {p.name: p.read_bytes() for p in (ROOT / "schemas").glob("*.schema.json")}
    assert shipped == ours

    completion = root / "share/bash-completion/completions/brisven-engine"
    assert "brisven-engine" in completion.read_text()
