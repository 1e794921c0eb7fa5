# Where the pytest leg finds the build it checks: the package zorbel_otp of a
# workstation build (ZORBEL_BUILD, default build/dev), the tool beside it, and a 32-bit
# ARM build (ZORBEL_ARM_BUILD, default build/arm).
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("ZORBEL_BUILD", SOURCE / "build" / "dev")).resolve()
ARM_BUILD = pathlib.Path(os.environ.get("ZORBEL_ARM_BUILD", SOURCE / "build" / "arm")).resolve()
LIBRARY_FILE = "libzorbel_s5k3l8_vorn_eeprom.so"
# The seed and count of the random lot every comparison with the tool runs over.
RANDOM_SEED = 32
RANDOM_COUNT = 1000

sys.path.insert(0, str(BUILD / "lib" / "python3" / "dist-packages"))


@pytest.fixture(scope="session")
def build():
    return BUILD


@pytest.fixture(scope="session")
def tool():
    return BUILD / "bin" / "zorbel-otp"


@pytest.fixture(scope="session")
def samples():
    return BUILD / "samples"


@pytest.fixture(scope="session")
def limits_file():
    return SOURCE / "samples" / "limits.json"


@pytest.fixture(scope="session")
def arm_library():
    library = ARM_BUILD / "lib" / LIBRARY_FILE
    if not library.exists():
        pytest.skip(f"no 32-bit ARM build at {ARM_BUILD} (build the arm preset first)")
    return library


@pytest.fixture(scope="session")
def random_lot(tmp_path_factory):
    """The seeded random dumps, in a folder of their own."""
    folder = tmp_path_factory.mktemp("random")
    subprocess.run([str(BUILD / "bin" / "zorbel_random_dumps"), str(RANDOM_SEED),
                    str(RANDOM_COUNT), str(folder)], check=True)
    return folder
