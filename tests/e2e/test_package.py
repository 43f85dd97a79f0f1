"""The Debian package, built from the same install rules, unpacked and started for real."""
import configparser
import os
import subprocess
from pathlib import Path

import pytest

from conftest import wait_for

SOURCE = Path(__file__).resolve().parents[2]
PACKAGE_BUILD = Path(os.environ.get("ORVEL_PACKAGE_BUILD", SOURCE / "build-package"))


@pytest.fixture(scope="module")
def package():
    """Builds a development package (with the stand-in engine) in its own build tree."""
    if not (PACKAGE_BUILD / "build.ninja").exists():
        subprocess.run(["cmake", "-S", str(SOURCE), "-B", str(PACKAGE_BUILD), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=RelWithDebInfo", "-DORVEL_BUILD_TESTS=OFF",
                        "-DORVEL_INSTALL_DEV_ENGINE=ON"], check=True, capture_output=True)
    subprocess.run(["cmake", "--build", str(PACKAGE_BUILD)], check=True, capture_output=True)
    for old in PACKAGE_BUILD.glob("*.deb"):
        old.unlink()
    subprocess.run(["cpack", "-G", "DEB"], cwd=PACKAGE_BUILD, check=True, capture_output=True)
    debs = list(PACKAGE_BUILD.glob("orvel-vt_0.2.2_*.deb"))
    assert len(debs) == 1, debs
    return debs[0]


def field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                          check=True).stdout.strip()


def test_package_record(package):
    assert field(package, "Package") == "orvel-vt"
    assert field(package, "Version") == "0.2.2"
    assert field(package, "Description").splitlines()[0] == "Orvel VT desktop app"
    depends = field(package, "Depends")
    for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libglib2.0-0", "libicu72"):
        assert library in depends, depends


def test_lintian_finds_no_errors(package):
    result = subprocess.run(["lintian", "--no-tag-display-limit", str(package)],
                            capture_output=True, text=True)
    errors = [line for line in result.stdout.splitlines() if line.startswith("E:")]
    assert errors == [], result.stdout


def test_unpacked_package_runs_through_its_bin_link(package, desktop):
    root = desktop.tmp / "root"
    subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True)
    link = root / "usr/bin/orvel-vt"
    assert link.is_symlink() and os.readlink(link) == "../lib/orvel-vt/orvel-vt"
    lib = root / "usr/lib/orvel-vt"
    assert sorted(p.name for p in lib.iterdir()) == ["liborvel-vt-gui.so", "orvel-backend",
                                                     "orvel-vt"]

    entry = root / "usr/share/applications/ai.orvel.vt.desktop"
    validate = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
    assert validate.returncode == 0, validate.stdout + validate.stderr
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(entry)
    desktop_entry = parser["Desktop Entry"]
    assert desktop_entry["Name"] == "Orvel VT"
    assert desktop_entry["Terminal"] == "false"
    assert (root / "usr/bin" / desktop_entry["Exec"]).exists()
    for size in (32, 128, 256):
        icon = root / f"usr/share/icons/hicolor/{size}x{size}/apps/{desktop_entry['Icon']}.png"
        assert f"{size} x {size}" in subprocess.run(["file", str(icon)], capture_output=True,
                                                    text=True).stdout

    # The development engine serves its chat page; the shell must show it.
    shell = desktop.launch(executable=link)
    window = shell.window()
    wait_for(lambda: any(n.get("name") == "Chat" and n.get("role") == "document web"
                         for n in shell.tree()), 60, 0.2, "the engine's chat page")
    wm_class = desktop.xprop(window, "WM_CLASS")
    assert f'"{desktop_entry["StartupWMClass"]}"' in wm_class, wm_class
    shell.close()
    assert shell.wait_exit() == 0
