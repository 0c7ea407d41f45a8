#!/usr/bin/env python3
"""Makes the page: web/index.html with the worker (the module that emcc
made, then web/worker.js), the examples of examples/ and web/page.js put in
its place holders, so that the page is one file that needs nothing else.

    assemble.py MODULE.js EXAMPLES_DIR OUT/index.html
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def script_literal(value):
    """A JSON value that may stand inside a <script> element: no "</" ends it."""
    return json.dumps(value, ensure_ascii=False).replace("</", "<\\/").replace("\u2028", "\\u2028").replace(
        "\u2029", "\\u2029")


def examples_of(directory):
    examples = []
    for entry in sorted(os.listdir(directory)):
        stem, ext = os.path.splitext(entry)
        if ext != ".rix" or not os.path.exists(os.path.join(directory, stem + ".in")):
            continue
        with open(os.path.join(directory, entry), encoding="utf-8") as f:
            script = f.read()
        with open(os.path.join(directory, stem + ".in"), encoding="utf-8") as f:
            text = f.read()
        examples.append({"name": stem, "script": script, "input": text})
    return examples


def main():
    module_path, examples_dir, out_path = sys.argv[1:4]
    with open(module_path, encoding="utf-8") as f:
        module = f.read()
    with open(os.path.join(HERE, "worker.js"), encoding="utf-8") as f:
        worker = f.read()
    with open(os.path.join(HERE, "page.js"), encoding="utf-8") as f:
        page_script = f.read()
    with open(os.path.join(HERE, "index.html"), encoding="utf-8") as f:
        page = f.read()
    if "</script" in page_script.lower():
        sys.exit("assemble.py: page.js holds </script, which would end its element")
    parts = {
        '/*RIX_WORKER_SOURCE*/""': script_literal(module + "\n" + worker),
        "/*RIX_EXAMPLES*/[]": script_literal(examples_of(examples_dir)),
        "/*RIX_PAGE*/": page_script,
    }
    for holder, value in parts.items():
        if page.count(holder) != 1:
            sys.exit("assemble.py: index.html must hold %s once" % holder)
        page = page.replace(holder, value)
    with open(out_path, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
