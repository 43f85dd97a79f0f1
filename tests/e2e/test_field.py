"""Where people really run it: behind a proxy, in any locale, with media devices asked for.
The engine on loopback is reached directly whatever the proxy settings say, while a third-party
host in its pages still goes through the user's proxy; pages get valid language tags; a media
request is refused at once."""
import json
import subprocess
from urllib.parse import unquote

import pytest

from conftest import wait_for
from test_pages import engine_with, reply, serve

THIRD_PARTY = "http://thirdparty.test/pixel.png"
PAGE = (f"<!DOCTYPE html><title>Proxied</title><h1 id='go'>fake chat page</h1>"
        f"<img src='{THIRD_PARTY}'>")


class RecordingProxy:
    """An HTTP proxy that forwards nothing: it records each request line it is sent and
    answers 502. It also serves a PAC file that sends every URL through itself."""

    def __init__(self):
        self.requests = []

        def handle(request):
            if request.path == "/proxy.pac":
                reply(request, 200, (f'function FindProxyForURL(url, host) {{ return "PROXY '
                                     f'127.0.0.1:{self.port}"; }}').encode(),
                      [("Content-Type", "application/x-ns-proxy-autoconfig")])
            else:
                self.requests.append(request.path)
                reply(request, 502, b"refused")

        self.server, self.url = serve(handle)
        self.port = self.server.server_address[1]

    def saw(self, text):
        return [r for r in self.requests if text in r]

    def close(self):
        self.server.shutdown()


@pytest.fixture
def proxy():
    p = RecordingProxy()
    yield p
    p.close()


def gsettings(desktop, *args):
    subprocess.run(["gsettings", "set", "org.gnome.system.proxy", *args], env=desktop.env,
                   check=True, timeout=30)


def environment_proxy(names):
    def configure(desktop, proxy):
        desktop.env.update({name: proxy.url for name in names})
    return configure


def gnome_proxy(mode, ignore_hosts=None):
    def configure(desktop, proxy):
        # GNOME's settings, where the network process reads them: a keyfile in the home.
        desktop.env.update({"GSETTINGS_BACKEND": "keyfile", "XDG_CURRENT_DESKTOP": "GNOME"})
        gsettings(desktop, "mode", mode)
        if mode == "manual":
            for scheme in ("http", "https"):
                subprocess.run(["gsettings", "set", f"org.gnome.system.proxy.{scheme}", "host",
                                "127.0.0.1"], env=desktop.env, check=True, timeout=30)
                subprocess.run(["gsettings", "set", f"org.gnome.system.proxy.{scheme}", "port",
                                str(proxy.port)], env=desktop.env, check=True, timeout=30)
        else:
            gsettings(desktop, "autoconfig-url", f"{proxy.url}/proxy.pac")
        gsettings(desktop, "ignore-hosts", ignore_hosts)
    return configure


PROXY_SETUPS = {
    "http_proxy and https_proxy": environment_proxy(["http_proxy", "https_proxy"]),
    "HTTP_PROXY and HTTPS_PROXY": environment_proxy(["HTTP_PROXY", "HTTPS_PROXY"]),
    "GNOME manual, no ignored host": gnome_proxy("manual", "[]"),
    "GNOME manual, localhost ignored": gnome_proxy("manual", "['localhost']"),
    "GNOME automatic (PAC), no ignored host": gnome_proxy("auto", "[]"),
    "GNOME manual, its resolver named by GIO_USE_PROXY_RESOLVER": lambda desktop, proxy: (
        gnome_proxy("manual", "[]")(desktop, proxy),
        desktop.env.update({"GIO_USE_PROXY_RESOLVER": "gnome"})),
}


@pytest.mark.parametrize("setup", PROXY_SETUPS.values(), ids=PROXY_SETUPS.keys())
def test_the_engine_is_reached_directly_and_other_hosts_through_the_proxy(desktop, proxy, setup):
    setup(desktop, proxy)
    before = dict(desktop.env)
    shell = engine_with(desktop, PAGE)
    # The third-party image went to the user's proxy, as it did before; the engine never did.
    wait_for(lambda: proxy.saw("thirdparty.test"), 30, 0.1, "the third-party request at the proxy")
    assert not proxy.saw("127.0.0.1"), proxy.requests
    # The engine runs in the environment the shell was started with.
    engine_env = desktop.engine_events("start")[0]["env"]
    assert engine_env == {k: v for k, v in before.items()
                          if k.lower().endswith("_proxy")}, engine_env
    assert shell.process.poll() is None


LOCALES = [
    ({"LANG": "C.UTF-8"}, ["en-US"]),
    ({"LANG": "C.UTF-8", "LANGUAGE": "de_DE.UTF-8@euro:fr"}, ["de-DE", "de", "fr", "en-US"]),
]


@pytest.mark.parametrize("locale, languages", LOCALES, ids=["C.UTF-8", "LANGUAGE de_DE@euro:fr"])
def test_pages_get_the_locales_languages_as_valid_tags(desktop, locale, languages):
    desktop.env.update(locale)
    page = ("<!DOCTYPE html><title>Languages</title><p id='go'>languages</p><script>"
            "let formatted;"
            "try { formatted = new Intl.NumberFormat(navigator.language).format(1234.5); }"
            "catch (e) { formatted = e.name; }"
            "fetch('/report?languages=' + encodeURIComponent(JSON.stringify("
            "  [navigator.language, formatted])));"
            "</script>")
    engine_with(desktop, page)
    report = wait_for(lambda: [e for e in desktop.engine_events("request")
                               if e["path"].startswith("/report?languages=")], 30, 0.1,
                      "the page's report")[0]
    seen, formatted = json.loads(unquote(report["path"].split("=", 1)[1]))
    assert seen == languages[0]
    assert formatted != "RangeError"
    accepted = [tag.split(";")[0].strip() for tag in report["language"].split(",")]
    assert accepted == languages


def test_a_media_request_is_refused_at_once_and_the_page_goes_on(desktop):
    # The page asks for the microphone, the camera and the screen, in the page and in a frame,
    # then reports; a later tick of its own timer shows it was never frozen.
    ask = ("const t0 = performance.now(); const results = [];"
           "const asked = (name, p) => p.then(() => name + ':granted',"
           "  e => name + ':' + e.name + ':' + Math.round(performance.now() - t0));"
           "Promise.all([asked('audio', navigator.mediaDevices.getUserMedia({audio: true})),"
           "  asked('video', navigator.mediaDevices.getUserMedia({video: true})),"
           "  asked('screen', navigator.mediaDevices.getDisplayMedia({video: true})),"
           "  navigator.mediaDevices.enumerateDevices().then(d => 'devices:' + d.length)])"
           ".then(r => fetch(REPORT + encodeURIComponent(JSON.stringify(r))))"
           ".then(() => setTimeout(() => fetch(REPORT.replace('media', 'tick')), 50));")
    frame = f"<!DOCTYPE html><script>const REPORT = '/report?framemedia=';{ask}</script>"
    page = (f"<!DOCTYPE html><title>Media</title><p id='go'>media</p>"
            f"<iframe src='/frame'></iframe><script>const REPORT = '/report?media=';{ask}"
            f"</script>")
    engine_with(desktop, page, pages={"/frame": frame})
    for key in ("media", "framemedia"):
        wait_for(lambda: [e for e in desktop.engine_events("request")
                          if e["path"].startswith(f"/report?{key.replace('media', 'tick')}")],
                 30, 0.1, f"the {key} report and the tick after it")
        report = [e for e in desktop.engine_events("request")
                  if e["path"].startswith(f"/report?{key}=")][0]
        results = json.loads(unquote(report["path"].split("=", 1)[1]))
        assert results[3] == "devices:0", results
        for result in results[:3]:
            name, error, elapsed = result.split(":")
            assert error == "NotAllowedError", results
            assert int(elapsed) < 1000, results
