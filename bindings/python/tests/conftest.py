"""Makes the package beside this folder importable without installing it, and gives the tests
the sample folders and the command-line tool named by the environment (CTest sets them)."""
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
def cli():
    tool = os.environ.get("NEMB_CLI")
    if not tool or not os.access(tool, os.X_OK):
        pytest.skip("NEMB_CLI does not name the nemb tool")
    return tool
