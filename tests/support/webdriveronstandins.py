"""Runs webdriver.py as the web tests do, with the same arguments, but with
standinbrowser.py in the place of every browser and driver it starts: its
commands and its answers, its errors among them, are then tested with no
browser.

Usage: /usr/bin/python3 webdriveronstandins.py ENGINE serve FIFO PROFILE [...]
"""
import os
import sys

# webdriver.py lies beside this script, whose folder Python searches first.
import webdriver

STAND_IN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "standinbrowser.py")

# The programs it starts, by the names it keeps them under; the browsers'
# own binaries, which only go to the drivers as capabilities, stay.
webdriver.CHROMEDRIVER = STAND_IN
webdriver.FIREFOX = STAND_IN
webdriver.WEBKIT_DRIVER = STAND_IN
webdriver.main(sys.argv)
