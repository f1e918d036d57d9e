"""The web panel's figures (run by bench/run): from an input changing at the
simulated interface to the page's DOM showing it in headless Chromium, beside
its floor (half the poll interval plus a WebSocket echo between the same
browser and a bare Qt WebSocket server); the page's first paint; and a
PUT /api/outputs to DOUT (its reply comes after DOUT returned).
   web.py BUILD_DIR [samples]"""

import http.client
import os
import socket
import statistics
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

BUILD = sys.argv[1]
SAMPLES = int(sys.argv[2]) if len(sys.argv) > 2 else 200
POLL_MS = 50  # LiveChannels::PollInterval


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def browser():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--no-proxy-server"):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def row(name, values, floor=None, goal=None):
    values = sorted(values)
    median = statistics.median(values)
    p99 = values[min(len(values) - 1, int(len(values) * 0.99))]
    ratio = f"{median / floor:6.2f}" if floor else "      "
    verdict = ""
    if goal is not None:
        verdict = f"  {goal:.2f}x " + ("met" if median / floor <= goal else "MISSED")
    print(f"{name:40s} {len(values):6d} {median:10.2f} {p99:10.2f} {ratio}{verdict}")
    return median


ECHO_SCRIPT = """
const done = arguments[arguments.length - 1];
const socket = new WebSocket("ws://127.0.0.1:" + arguments[0] + "/");
const times = [];
let sent = 0;
socket.onopen = () => { sent = performance.now(); socket.send("x"); };
socket.onmessage = () => {
  times.push(performance.now() - sent);
  if (times.length === arguments[1]) { socket.close(); done(times); return; }
  sent = performance.now(); socket.send("x");
};
socket.onerror = () => done([]);
"""

WAIT_SCRIPT = """
const done = arguments[arguments.length - 1];
const before = arguments[0];
const deadline = performance.now() + 2000;
(function look() {
  if (window.inputsShownAt !== before || performance.now() > deadline) done(window.inputsShownAt);
  else setTimeout(look, 0);
})();
"""


def echo_floor(driver):
    echo = subprocess.Popen([f"{BUILD}/bin/bench_webhelper", "echo"], stdout=subprocess.PIPE,
                            text=True)
    try:
        port = int(echo.stdout.readline())
        driver.set_script_timeout(60)
        return driver.execute_async_script(ECHO_SCRIPT, port, SAMPLES)
    finally:
        echo.kill()
        echo.wait(timeout=10)


def input_to_dom(driver, port):
    setter = subprocess.Popen([f"{BUILD}/bin/bench_webhelper", "inputs"], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, text=True)
    latencies, misses = [], 0
    try:
        for i in range(SAMPLES):
            before = driver.execute_script("return window.inputsShownAt;")
            setter.stdin.write(f"{(i % 255) + 1}\n")
            setter.stdin.flush()
            changed = float(setter.stdout.readline())
            shown = driver.execute_async_script(WAIT_SCRIPT, before)
            if shown == before:
                misses += 1
            else:
                latencies.append(shown - changed)
            time.sleep(0.003 * (i % 7))  # not in step with the poll
    finally:
        setter.stdin.close()
        setter.wait(timeout=10)
    return latencies, misses


def put_to_dout(port, count=2000):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=5)
    times = []
    for i in range(count):
        started = time.perf_counter()
        connection.request("PUT", "/api/outputs", body=f'{{"value": {i % 256}}}',
                           headers={"Content-Type": "application/json"})
        reply = connection.getresponse()
        reply.read()
        times.append((time.perf_counter() - started) * 1e6)
        if reply.status != 200:
            raise RuntimeError(f"PUT answered {reply.status}")
    connection.close()
    return times


def main():
    port = free_port()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    halvex = subprocess.Popen([f"{BUILD}/bin/halvex", "--http", f"127.0.0.1:{port}"], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = browser()
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        driver.get(f"http://127.0.0.1:{port}/")
        time.sleep(0.5)
        paint = driver.execute_script(
            "const p = performance.getEntriesByName('first-contentful-paint')[0];"
            "return p ? p.startTime : -1;")
        first_state = driver.execute_script("return window.firstStateAt || -1;")
        echo = echo_floor(driver)
        latencies, misses = input_to_dom(driver, port)
    finally:
        driver.quit()
    try:
        puts = put_to_dout(port)
    finally:
        halvex.terminate()
        halvex.wait(timeout=10)

    print(f"Web panel over 127.0.0.1, headless Chromium, inputs looked at every {POLL_MS} ms")
    print(f"{'exchange':40s} {'count':>6s} {'median ms':>10s} {'p99 ms':>10s}  ratio  goal")
    echo_median = row("WebSocket echo, bare Qt server", echo)
    floor = POLL_MS / 2 + echo_median
    print(f"{'floor: half the poll + the echo':40s} {'':6s} {floor:10.2f}")
    row("input at the interface -> page's DOM", latencies, floor, 1.3)
    print(f"{'page first contentful paint':40s} {1:6d} {paint:10.2f} {'':10s}"
          f"         300 ms {'met' if 0 <= paint <= 300 else 'MISSED'}")
    print(f"{'page shows the first state':40s} {1:6d} {first_state:10.2f}")
    print(f"{'PUT /api/outputs -> DOUT (reply, us)':40s} {len(puts):6d}"
          f" {statistics.median(puts):10.1f} {sorted(puts)[int(len(puts) * .99)]:10.1f}")
    print(f"changes the page missed (not shown within 2 s): {misses}")


if __name__ == "__main__":
    main()
