#!/usr/bin/env python3
"""Puts the page's script, the worker's script and the compiled core (as
base64) into page.html, making the one file that is the page:
    assemble_page.py PAGE_HTML PAGE_SCRIPT WORKER_SCRIPT CORE_WASM OUTPUT"""
import base64
import sys


def main(page_html, page_script, worker_script, core_wasm, output):
    page = open(page_html, encoding="utf-8").read()
    parts = {
        "/*page script*/": open(page_script, encoding="utf-8").read(),
        "/*worker script*/": open(worker_script, encoding="utf-8").read(),
        "/*core*/": base64.b64encode(open(core_wasm, "rb").read()).decode("ascii"),
    }
    for place, text in parts.items():
        # A script element ends at the first "</script" in it.
        if "</script" in text.lower():
            sys.exit(f"assemble_page.py: {place} holds '</script', which would end its element")
        if page.count(place) != 1:
            sys.exit(f"assemble_page.py: {page_html} must hold {place} once")
        page = page.replace(place, text)
    with open(output, "w", encoding="utf-8", newline="\n") as out:
        out.write(page)


if __name__ == "__main__":
    main(*sys.argv[1:])
