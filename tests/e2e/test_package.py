"""The Debian package, built from the same install rules, unpacked and started for real."""
import configparser
import os
import re
import subprocess
from pathlib import Path
from xml.etree import ElementTree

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


def linked_icu_package():
    """Debian's package of the ICU the built shell links (libicu72 on Debian 12, libicu76 on
    13): its soname's major version names it."""
    needed = subprocess.run(["objdump", "-p", str(PACKAGE_BUILD / "bin" / "orvel-vt")],
                            capture_output=True, text=True, check=True).stdout
    majors = set(re.findall(r"NEEDED\s+libicuuc\.so\.(\d+)", needed))
    assert len(majors) == 1, needed
    return f"libicu{majors.pop()}"


def test_package_record(package):
    assert field(package, "Package") == "orvel-vt"
    assert field(package, "Version") == "0.2.2"
    assert field(package, "Description").splitlines()[0] == "Orvel VT desktop app"
    depends = field(package, "Depends")
    for library in ("libgtk-3-0", "libwebkit2gtk-4.1-0", "libglib2.0-0", linked_icu_package(),
                    "bubblewrap", "xdg-dbus-proxy"):
        assert library in depends, depends
    assert field(package, "Recommends") == \
        "hunspell-en-us | hunspell-dictionary, gstreamer1.0-libav"


def test_lintian_finds_no_errors_and_no_warnings(package):
    result = subprocess.run(["lintian", "--tag-display-limit", "0", str(package)],
                            capture_output=True, text=True)
    findings = [line for line in result.stdout.splitlines() if line[:2] in ("E:", "W:")]
    assert findings == [], result.stdout


def test_install_then_purge_leaves_nothing_behind(package, tmp_path):
    """Installs into a dpkg root of its own (the machine's packages are never touched)."""
    root, admin = tmp_path / "root", tmp_path / "root/var/lib/dpkg"
    for sub in ("info", "updates", "triggers"):
        (admin / sub).mkdir(parents=True)
    (admin / "status").touch()
    dpkg = ["dpkg", f"--root={root}", f"--admindir={admin}", "--force-depends",
            "--force-script-chrootless", "--log=/dev/null"]
    subprocess.run([*dpkg, "--install", str(package)], check=True, capture_output=True)
    owned = subprocess.run([*dpkg, "--listfiles", "orvel-vt"], check=True, capture_output=True,
                           text=True).stdout.split()
    files = [p for p in owned if not (root / p.lstrip("/")).is_dir()]
    assert "/usr/share/metainfo/ai.orvel.vt.metainfo.xml" in files
    for size in (16, 24, 32, 48, 64, 128, 256):
        assert f"/usr/share/icons/hicolor/{size}x{size}/apps/ai.orvel.vt.png" in files, size
    assert all((root / p.lstrip("/")).exists() or (root / p.lstrip("/")).is_symlink()
               for p in files)
    subprocess.run([*dpkg, "--purge", "orvel-vt"], check=True, capture_output=True)
    left = sorted(str(p.relative_to(root)) for p in root.rglob("*")
                  if not p.is_relative_to(admin) and not p.is_dir())
    assert left == [], left
    assert not [p for p in owned if (root / p.lstrip("/")).exists() and p not in ("/.", "/usr")
                and not any((root / p.lstrip("/")).iterdir())], "empty directories of its own"


def check_scalable_icon(root, name, tmp):
    """The SVG parses and, rendered by librsvg at 256 px, looks like the 256 px PNG."""
    svg = root / f"usr/share/icons/hicolor/scalable/apps/{name}.svg"
    assert ElementTree.parse(svg).getroot().tag == "{http://www.w3.org/2000/svg}svg"
    rendered = tmp / "scalable-256.png"
    subprocess.run(["rsvg-convert", "-w", "256", "-h", "256", str(svg), "-o", str(rendered)],
                   check=True)
    png = root / f"usr/share/icons/hicolor/256x256/apps/{name}.png"
    # Root-mean-square difference over all pixels, 0 to 1: edges differ by anti-aliasing only.
    compare = subprocess.run(["compare", "-metric", "RMSE", str(rendered), str(png), "null:"],
                             capture_output=True, text=True)
    rmse = float(compare.stderr.split("(")[1].rstrip(")"))
    print(f"scalable icon against the 256 px PNG: RMSE {rmse:.4f}")
    assert rmse < 0.02, compare.stderr


def check_metainfo(root, desktop_id):
    metainfo = root / "usr/share/metainfo/ai.orvel.vt.metainfo.xml"
    validate = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                               str(metainfo)], capture_output=True, text=True)
    assert validate.returncode == 0, validate.stdout + validate.stderr
    assert not [l for l in validate.stdout.splitlines() if l[:2] in ("E:", "W:")], validate.stdout
    component = ElementTree.parse(metainfo).getroot()
    assert component.get("type") == "desktop-application"
    assert component.findtext("id") == "ai.orvel.vt"
    assert component.find("launchable[@type='desktop-id']").text == desktop_id
    assert component.find("provides/binary").text == "orvel-vt"
    assert component.find("releases/release").get("version") == "0.2.2"
    for tag in ("name", "summary", "description", "metadata_license", "project_license",
                "content_rating"):
        assert component.find(tag) is not None, tag


def test_unpacked_package_runs_through_its_bin_link(package, desktop):
    root = desktop.tmp / "root"
    subprocess.run(["dpkg-deb", "-x", str(package), str(root)], check=True)
    link = root / "usr/bin/orvel-vt"
    assert link.is_symlink() and os.readlink(link) == "../libexec/orvel-vt/orvel-vt"
    lib = root / "usr/libexec/orvel-vt"
    assert sorted(p.name for p in lib.iterdir()) == ["gio-modules", "liborvel-vt-gui.so",
                                                     "liborvel-vt-web.so", "orvel-backend", "orvel-vt",
                                                     "orvel-vt-graphics-probe"]
    assert [p.name for p in (lib / "gio-modules").iterdir()] == ["libgioorvelvtloopback.so"]

    entry = root / "usr/share/applications/ai.orvel.vt.desktop"
    validate = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True)
    assert validate.returncode == 0 and not validate.stdout.strip(), validate.stdout + validate.stderr
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(entry)
    desktop_entry = parser["Desktop Entry"]
    assert desktop_entry["Name"] == "Orvel VT"
    assert desktop_entry["Terminal"] == "false"
    assert desktop_entry["StartupNotify"] == "true"
    assert desktop_entry["Categories"].split(";")[:2] == ["Network", "Chat"]
    assert desktop_entry["Comment"] and desktop_entry["Keywords"]
    assert (root / "usr/bin" / desktop_entry["Exec"]).exists()
    for size in (32, 128, 256):
        icon = root / f"usr/share/icons/hicolor/{size}x{size}/apps/{desktop_entry['Icon']}.png"
        assert f"{size} x {size}" in subprocess.run(["file", str(icon)], capture_output=True,
                                                    text=True).stdout
    check_scalable_icon(root, desktop_entry["Icon"], desktop.tmp)
    check_metainfo(root, entry.name)

    # The development engine serves its chat page; the shell must show it.
    shell = desktop.launch(executable=link)
    window = shell.window()
    wait_for(lambda: any(n.get("name") == "Chat" and n.get("role") == "document web"
                         for n in shell.tree()), 60, 0.2, "the engine's chat page")
    wm_class = desktop.xprop(window, "WM_CLASS")
    assert f'"{desktop_entry["StartupWMClass"]}"' in wm_class, wm_class
    shell.close()
    assert shell.wait_exit() == 0
