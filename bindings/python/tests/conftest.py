"""Makes the package beside this folder importable without installing it, and gives the tests
the sample folders, the header and the command-line tool named by the environment (CTest sets
them)."""
import os
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent))


def _folder(variable):
    value = os.environ.get(variable)
    if not value or not os.path.isdir(value):
        pytest.skip(f"{variable} does not name a folder")
    return pathlib.Path(value)


@pytest.fixture
def identity_samples():
    return _folder("NEMB_IDENTITY_SAMPLES")


@pytest.fixture
def log_samples():
    return _folder("NEMB_LOG_SAMPLES")


@pytest.fixture
def header():
    """The library's header, whose sizes the module mirrors: NEMB_HEADER, else the repository's."""
    path = pathlib.Path(os.environ.get("NEMB_HEADER") or
                        pathlib.Path(__file__).resolve().parents[3] / "include" / "nemb.h")
    if not path.is_file():
        pytest.skip(f"{path} is not there")
    return path


@pytest.fixture
def cli():
    tool = os.environ.get("NEMB_CLI")
    if not tool or not os.access(tool, os.X_OK):
        pytest.skip("NEMB_CLI does not name the nemb tool")
    return tool
