#!/usr/bin/env python3
"""Writes the 25 campaign armies, content/levels/01.json ... 25.json, from the table below.

Each level spends a share of its money (LEVELS: the share, and the units it shows off) on the
kinds of unit the campaign has introduced by then; the rest of the army is drawn from those
kinds with a generator seeded by the level, so the same table always gives the same files.
Melee units stand in front, towards the blue side (negative local z), shield-bearers and titans
first; ranged units behind, the longest reach at the back. Usage: tools/make_levels.py
"""
import json
import os
import random
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTENT = os.path.join(ROOT, "content")

# Level (1-based) from which a kind appears in red armies.
INTRODUCED = {
    "Brawler": 1, "Clubber": 1, "Shieldbearer": 4, "Swordsman": 4, "Spearman": 5,
    "Grenadier": 7, "TwinSwordsman": 8, "MailCarrier": 9, "Titan": 10, "TorrentCaller": 11,
    "MushroomMage": 12, "Teacher": 13, "Raccoon": 14, "PetThrower": 15,
}
# How often a kind is drawn once introduced (the draw also favours newer kinds a little).
WEIGHT = {
    "Brawler": 0.6, "Clubber": 2.5, "Shieldbearer": 1.0, "Swordsman": 0.8, "Spearman": 0.8,
    "Grenadier": 1.2, "TwinSwordsman": 0.8, "MailCarrier": 0.6, "Teacher": 0.5,
    "TorrentCaller": 1.0, "MushroomMage": 0.4, "Raccoon": 0.3, "PetThrower": 0.7, "Titan": 0.4,
}
# Per level: the share of the level's money the red army costs, and units it always has.
LEVELS = [
    (0.72, {"Brawler": 6}),
    (0.84, {"Brawler": 4, "Clubber": 4}),
    (0.75, {"Brawler": 6, "Clubber": 3}),
    (0.82, {"Clubber": 5, "Shieldbearer": 2, "Swordsman": 1}),
    (0.82, {"Spearman": 2, "Shieldbearer": 2}),
    (0.84, {"Clubber": 6}),
    (0.86, {"Grenadier": 2, "Clubber": 4}),
    (0.90, {"TwinSwordsman": 3, "Spearman": 3, "Shieldbearer": 2}),
    (0.97, {"MailCarrier": 2, "Grenadier": 3, "Shieldbearer": 2, "Spearman": 2}),
    (0.88, {"Titan": 1, "Grenadier": 3, "Swordsman": 2, "Shieldbearer": 2}),
    (0.95, {"TorrentCaller": 3, "Spearman": 3, "Titan": 1}),
    (0.95, {"MushroomMage": 3, "TorrentCaller": 3, "Titan": 2, "Grenadier": 2}),
    (0.95, {"Shieldbearer": 4, "Spearman": 4, "Grenadier": 4, "Teacher": 2}),
    (0.92, {"Raccoon": 2, "Grenadier": 2, "Clubber": 6}),
    (0.95, {"PetThrower": 3, "TorrentCaller": 2, "TwinSwordsman": 2}),
    (0.84, {"TorrentCaller": 2, "Grenadier": 2}),
    (0.98, {"Titan": 4}),
    (0.90, {"Clubber": 8, "TorrentCaller": 2, "Swordsman": 2}),
    (0.92, {"Titan": 2, "Raccoon": 1, "Swordsman": 2, "PetThrower": 2}),
    (0.92, {"Teacher": 2, "MushroomMage": 2, "Titan": 2, "Grenadier": 2}),
    (0.93, {"PetThrower": 3, "Shieldbearer": 3, "TorrentCaller": 2}),
    (0.90, {"Titan": 4, "Grenadier": 3}),
    (0.97, {"Titan": 4, "TorrentCaller": 6, "PetThrower": 4, "Raccoon": 2}),
    (0.90, {"Raccoon": 1, "Grenadier": 2, "Titan": 2}),
    (0.98, {"Titan": 4, "PetThrower": 2}),
]
MIN_SHARE = 0.75
MAX_UNITS = 48  # one battle's cost stays near the measured comfortable size
RANGED_DISTANCE = 5.0
# Red placement area in the level's own coordinates (the level root stands at z = 8).
AREA_X = (-12.0, 12.0)
AREA_Z = (-5.0, 5.0)
WIDTH = {"Titan": 2.6}  # the space a unit takes in its row; 2.0 m otherwise
DEPTH = {"Titan": 2.4}  # the depth of a row holding it; 1.7 m otherwise
# Front to back; ranged by reach, shortest first.
FRONT_ORDER = ["Shieldbearer", "Titan", "Clubber", "Brawler", "Swordsman", "TwinSwordsman",
               "Teacher", "MailCarrier"]


def load_roster():
    with open(os.path.join(CONTENT, "battle", "Stage.json"), encoding="utf-8") as f:
        stage = json.load(f)
    prefabs = next(c["_prefabs"] for c in stage["components"] if "_prefabs" in c)
    roster = {}
    for path in prefabs:
        with open(os.path.join(CONTENT, path + ".json"), encoding="utf-8") as f:
            unit = json.load(f)
        movement = next(c for c in unit["components"] if c["type"] == "Movement")
        name = path.split("/")[-1]
        roster[name] = (float(movement["price"]), float(movement["minimumCombatDistance"]))
    return roster


def load_level_money():
    with open(os.path.join(ROOT, "game", "battle", "BattleSystem.h"), encoding="utf-8") as f:
        m = re.search(r"levelMoney\{([^}]*)\}", f.read())
    return [float(x) for x in m.group(1).replace("\n", " ").split(",")]


def compose(level, money, roster):
    """The level's units, as a list of kind names."""
    share, featured = LEVELS[level - 1]
    target = share * money
    rng = random.Random(level)
    army = [kind for kind, n in featured.items() for _ in range(n)]
    spent = sum(roster[k][0] for k in army)
    kinds = sorted(k for k, first in INTRODUCED.items() if first <= level)
    # Later levels lean on pricier kinds, so the armies grow in strength more than in number.
    while len(army) < MAX_UNITS:
        left = target - spent
        fits = [k for k in kinds if roster[k][0] <= left]
        if not fits:
            break
        weights = [WEIGHT[k] * (1 + 0.08 * INTRODUCED[k]) *
                   (roster[k][0] / 200) ** (level / 25) for k in fits]
        kind = rng.choices(fits, weights)[0]
        army.append(kind)
        spent += roster[kind][0]
    # Never much below three quarters of the money (the first level may stay lighter): top up
    # with the cheapest kind.
    cheapest = min(kinds, key=lambda k: roster[k][0])
    while spent < min(MIN_SHARE, share) * money and spent + roster[cheapest][0] <= money:
        army.append(cheapest)
        spent += roster[cheapest][0]
    if spent > money:
        sys.exit("make_levels: level %d costs %g of %g" % (level, spent, money))
    return army


def layout(level, army, roster):
    """Rows from the front (negative z) back, each centred; a stagger on alternate rows."""
    def rank(kind):
        reach = roster[kind][1]
        if reach >= RANGED_DISTANCE:
            return (1, reach, kind)
        return (0, FRONT_ORDER.index(kind) if kind in FRONT_ORDER else 99, kind)

    ordered = sorted(army, key=rank)
    rows, row, width = [], [], 0.0
    limit = AREA_X[1] - AREA_X[0] - 1.0
    for kind in ordered:
        w = WIDTH.get(kind, 2.0)
        # Melee and ranged never share a row.
        if row and (width + w > limit or rank(row[-1])[0] != rank(kind)[0]):
            rows.append(row)
            row, width = [], 0.0
        row.append(kind)
        width += w
    if row:
        rows.append(row)
    units = []
    z = AREA_Z[0] + 0.6
    for r, line in enumerate(rows):
        depth = max(DEPTH.get(k, 1.7) for k in line)
        if r:
            z += depth / 2 + prev_depth / 2
        prev_depth = depth
        total = sum(WIDTH.get(k, 2.0) for k in line)
        x = -total / 2 + (0.5 if r % 2 and total < limit - 1 else 0)
        for kind in line:
            w = WIDTH.get(kind, 2.0)
            units.append((kind, round(x + w / 2, 2), round(z, 2)))
            x += w
    if z > AREA_Z[1] - 0.3:
        sys.exit("make_levels: level %d does not fit the red area (%d rows)" % (level, len(rows)))
    return units


def main():
    roster = load_roster()
    money = load_level_money()
    if len(money) != len(LEVELS):
        sys.exit("make_levels: %d levels in the table, %d in levelMoney" % (len(LEVELS),
                                                                          len(money)))
    unknown = set(INTRODUCED) ^ set(roster)
    if unknown:
        sys.exit("make_levels: the roster and INTRODUCED differ in %s" % sorted(unknown))
    paths = []
    for level in range(1, len(LEVELS) + 1):
        army = compose(level, money[level - 1], roster)
        children = [{"name": "Red%d" % i, "template": "units/" + kind, "position": [x, 0, z]}
                    for i, (kind, x, z) in enumerate(layout(level, army, roster))]
        data = {"name": "Level %d" % level, "position": [0, 0, 8], "children": children}
        path = os.path.join(CONTENT, "levels", "%02d.json" % level)
        with open(path, "w", encoding="utf-8") as f:
            json.dump(data, f)
        paths.append(path)
        cost = sum(roster[k][0] for k in army)
        counts = {}
        for k in army:
            counts[k] = counts.get(k, 0) + 1
        print("level %2d: %2d units, %5g of %5g (%.2f) %s" % (
            level, len(army), cost, money[level - 1], cost / money[level - 1],
            " ".join("%s×%d" % kv for kv in sorted(counts.items()))))
    subprocess.run([sys.executable, os.path.join(ROOT, "tools", "format_json.py")] + paths,
                   check=True)


if __name__ == "__main__":
    main()
