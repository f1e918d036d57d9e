"""halvex's web panel in a real browser: headless Chromium through Selenium
against the program on the simulated interface. One browser session for all
checks; every wait is bounded. With FERROLINK_WEB_SCREENSHOTS=DIR the page
is also photographed there at desktop and phone width."""

import os
import socket
import subprocess
import sys
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

HALVEX = os.path.join(os.environ["FERROLINK_BIN_DIR"], "halvex")
SIMSTATE = os.environ["FERROLINK_SIMSTATE"]
failures = []


def check(condition, what):
    print(("PASS   " if condition else "FAIL!  ") + what, flush=True)
    if not condition:
        failures.append(what)


def sim(*arguments):
    out = subprocess.run([SIMSTATE, *map(str, arguments)], check=True, capture_output=True,
                         text=True, timeout=10).stdout
    return [int(field) for field in out.split()] if not arguments else None


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_halvex(port, *options):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    program = subprocess.Popen([HALVEX, "--http", f"127.0.0.1:{port}", *options], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return program
        except OSError:
            if program.poll() is not None:
                break
            time.sleep(0.05)
    program.kill()
    raise RuntimeError("halvex did not serve its web panel: " + program.communicate()[1])


def stop(program):
    program.terminate()
    try:
        program.wait(timeout=10)
    except subprocess.TimeoutExpired:
        program.kill()
        program.wait(timeout=10)


def browser():
    options = webdriver.ChromeOptions()
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--disable-dev-shm-usage", "--window-size=1100,900",
                     "--no-proxy-server", "--disable-background-networking"):
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def wait(driver, condition, timeout=5):
    try:
        WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda _: condition())
        return True
    except Exception:
        return False


def lamp(driver, group, bit):
    return driver.find_elements(By.CSS_SELECTOR, f"#{group} .lamp")[bit]


def is_on(element):
    return "on" in element.get_attribute("class").split()


def command_line_refusals():
    for options in (["--http", "99999"], ["--http", "host:80"], ["--http-readonly"]):
        done = subprocess.run([HALVEX, *options], capture_output=True, text=True, timeout=10,
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        check(done.returncode == 2 and "--http" in done.stderr,
              f"halvex {' '.join(options)} is refused as a usage error")


def page_checks(driver, port):
    sim("inputs", 0)
    driver.get(f"http://127.0.0.1:{port}/")
    live = driver.find_element(By.ID, "live")
    check(wait(driver, lambda: live.text == "live"), "the page's live channel holds")
    check(driver.find_element(By.ID, "interface").text == "Interface: simulated",
          "the page names the interface")

    lamp(driver, "outputs", 3).click()
    check(wait(driver, lambda: sim()[0] == 8), "a click on output 3's lamp sets bit 3")
    check(wait(driver, lambda: lamp(driver, "outputs", 3).get_attribute("aria-pressed") == "true"),
          "output 3's lamp is pressed for screen readers")

    sim("inputs", 0x21)
    check(wait(driver, lambda: is_on(lamp(driver, "inputs", 0)) and is_on(lamp(driver, "inputs", 5))
               and not is_on(lamp(driver, "inputs", 1))),
          "inputs changed at the interface show without a reload")

    slider = driver.find_elements(By.CSS_SELECTOR, "#analog-outputs input")[0]
    slider.send_keys(Keys.END)
    check(wait(driver, lambda: sim()[2] == 255), "the slider writes analog output 1")

    first = driver.current_window_handle
    driver.switch_to.new_window("tab")
    driver.get(f"http://127.0.0.1:{port}/")
    check(wait(driver, lambda: is_on(lamp(driver, "outputs", 3))),
          "a page opened later shows the present state")
    lamp(driver, "outputs", 5).click()
    driver.switch_to.window(first)
    check(wait(driver, lambda: is_on(lamp(driver, "outputs", 5))),
          "a second page's click shows on the first")
    driver.find_element(By.ID, "all-off").click()
    check(wait(driver, lambda: sim()[0] == 0 and not is_on(lamp(driver, "outputs", 3))),
          "all off switches every output off")


def photograph(driver, port, folder):
    sim("inputs", 0xa5)
    sim("analog", 1, 180)
    sim("analog", 2, 64)
    driver.find_element(By.CSS_SELECTOR, "#outputs .lamp").click()
    lamp(driver, "outputs", 6).click()
    wait(driver, lambda: is_on(lamp(driver, "outputs", 6)) and is_on(lamp(driver, "inputs", 7)))
    driver.set_window_size(1100, 760)
    driver.save_screenshot(os.path.join(folder, "web-panel-desktop.png"))
    driver.set_window_size(360, 1000)
    time.sleep(0.3)
    driver.save_screenshot(os.path.join(folder, "web-panel-phone.png"))
    driver.set_window_size(1100, 900)


def reconnect_checks(driver, program, port):
    stop(program)
    live = driver.find_element(By.ID, "live")
    check(wait(driver, lambda: live.text == "connection lost, trying again"),
          "the page says when its live channel is lost")
    program = start_halvex(port)
    check(wait(driver, lambda: live.text == "live", timeout=10),
          "the page reconnects by itself")
    return program


def read_only_checks(driver):
    port = free_port()
    program = start_halvex(port, "--http-readonly")
    try:
        driver.get(f"http://127.0.0.1:{port}/")
        check(wait(driver, lambda: driver.find_element(By.ID, "live").text == "live"),
              "a read-only page is live")
        check(not lamp(driver, "outputs", 2).is_enabled(), "read-only lamps cannot be clicked")
    finally:
        stop(program)


def main():
    command_line_refusals()
    port = free_port()
    program = start_halvex(port)
    driver = browser()
    try:
        page_checks(driver, port)
        folder = os.environ.get("FERROLINK_WEB_SCREENSHOTS")
        if folder:
            photograph(driver, port, folder)
        program = reconnect_checks(driver, program, port)
        read_only_checks(driver)
    finally:
        driver.quit()
        stop(program)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
