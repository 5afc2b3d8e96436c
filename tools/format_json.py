#!/usr/bin/env python3
"""Rewrites content JSON files in the house style: two-space indents, lists of numbers and
small flat objects on one line. Usage: tools/format_json.py FILE..."""
import json
import sys

WIDTH = 100


def scalar(v):
    return not isinstance(v, (dict, list))


def depth(v):
    """How deeply lists and objects nest in v (a number: 0)."""
    if scalar(v):
        return 0
    items = v if isinstance(v, list) else v.values()
    return 1 + max((depth(x) for x in items), default=0)


def inline(v):
    return json.dumps(v, ensure_ascii=False, separators=(", ", ": "))


def fmt(v, indent):
    pad = "  " * indent
    if scalar(v):
        return inline(v)
    flat = inline(v)
    if depth(v) <= 3 and len(pad) + len(flat) <= WIDTH:
        return flat
    inner = "  " * (indent + 1)
    if isinstance(v, list):
        items = [inner + fmt(x, indent + 1) for x in v]
        return "[\n" + ",\n".join(items) + "\n" + pad + "]"
    items = [inner + json.dumps(k) + ": " + fmt(x, indent + 1) for k, x in v.items()]
    return "{\n" + ",\n".join(items) + "\n" + pad + "}"


for path in sys.argv[1:]:
    with open(path, encoding="utf-8") as f:
        data = json.load(f)
    with open(path, "w", encoding="utf-8") as f:
        f.write(fmt(data, 0) + "\n")
