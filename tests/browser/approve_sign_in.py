#!/usr/bin/python3
"""Approves a device sign-in the way a player does: opens the verification address in headless
Chromium (driven over WebDriver by chromedriver), types the code the game shows and presses
Continue, then waits for the page's answer. Exit status 0 when the page confirmed the sign-in.

usage: approve_sign_in.py ADDRESS USER_CODE
"""
import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for flag in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile):
        options.add_argument(flag)
    # Chromium's sandbox cannot start as root; everyone else keeps it.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
    return webdriver.Chrome(service=service, options=options)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    address, user_code = sys.argv[1], sys.argv[2]
    profile = tempfile.mkdtemp(prefix="quillaby-chromium-")
    driver = None
    try:
        driver = browser(profile)
        driver.set_page_load_timeout(30)
        driver.get(address)
        field = WebDriverWait(driver, 20).until(expected_conditions.presence_of_element_located((By.ID, "user_code")))
        field.send_keys(user_code)
        driver.find_element(By.ID, "approve").click()
        result = WebDriverWait(driver, 20).until(expected_conditions.presence_of_element_located((By.ID, "result")))
        print(result.text)
        return 0 if result.text.startswith("Success") else 1
    finally:
        # Ending the session stops the browser; without it Chromium stays behind.
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
