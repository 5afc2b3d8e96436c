#!/usr/bin/env python3
"""Plays every campaign level against armies a player might buy and prints how each level fares.

For each level it plays N battles (`ragtag battle --level L`), each with a blue army drawn at
random, seeded, from the whole roster within the level's money, melee in front and ranged
behind. One more battle per level pits a lone Brawler, the cheapest unit, against the level: it
should lose. The table gives the blue win rate, the median battle length in simulated seconds
and the battles that ran out of time. Exit status 1 when a level is never won or the lone
Brawler wins one.

  tools/balance.py                       all 25 levels, 30 battles each, 6 at a time
  tools/balance.py --levels 1-5,9 --battles 8 --jobs 4
  tools/balance.py --write               also writes docs/balance.md
"""
import argparse
import json
import os
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CONTENT = os.path.join(ROOT, "content")

# The blue placement area (world metres) and the spacing of a placed army.
BLUE_X = (-11.0, 11.0)
BLUE_Z = (-12.0, -4.0)
COLUMN = 1.8
ROW = 1.7
# A unit that fights from afar; the others stand in front.
RANGED_DISTANCE = 5.0
PLACEMENT_TRIES = 6


def load_roster():
    """The roster in button order: (name, price, ranged) per unit."""
    with open(os.path.join(CONTENT, "battle", "Stage.json"), encoding="utf-8") as f:
        stage = json.load(f)
    prefabs = next(c["_prefabs"] for c in stage["components"] if "_prefabs" in c)
    roster = []
    for path in prefabs:
        with open(os.path.join(CONTENT, path + ".json"), encoding="utf-8") as f:
            unit = json.load(f)
        movement = next(c for c in unit["components"] if c["type"] == "Movement")
        ranged = movement.get("minimumCombatDistance", 0) >= RANGED_DISTANCE
        roster.append((path.split("/")[-1], float(movement["price"]), ranged))
    return roster


def load_level_money():
    with open(os.path.join(ROOT, "game", "battle", "BattleSystem.h"), encoding="utf-8") as f:
        text = f.read()
    m = re.search(r"levelMoney\{([^}]*)\}", text)
    if not m:
        sys.exit("balance: no levelMoney table in game/battle/BattleSystem.h")
    return [float(x) for x in m.group(1).replace("\n", " ").split(",")]


def level_army(level):
    """(unit count, total price) of a level's red army."""
    with open(os.path.join(CONTENT, "levels", "%02d.json" % level), encoding="utf-8") as f:
        template = json.load(f)
    prices = {name: price for name, price, _ in ROSTER}
    units = [c["template"].split("/")[-1] for c in template.get("children", [])]
    return len(units), sum(prices.get(u, 0) for u in units)


def draw_army(rng, money):
    """Units bought at random until nothing more is affordable."""
    army = []
    while True:
        affordable = [u for u in ROSTER if u[1] <= money]
        if not affordable:
            return army
        unit = rng.choice(affordable)
        army.append(unit)
        money -= unit[1]


def place(rng, army):
    """Placement points, farthest from the camera (largest z) first: melee rows in front."""
    melee = [u for u in army if not u[2]]
    ranged = [u for u in army if u[2]]
    rng.shuffle(melee)
    rng.shuffle(ranged)
    columns = int((BLUE_X[1] - BLUE_X[0]) / COLUMN) + 1
    rows = int((BLUE_Z[1] - BLUE_Z[0]) / ROW) + 1
    if len(army) > columns * rows:
        return None
    placed = []
    ordered = melee + ranged
    for row in range(rows):
        line = ordered[row * columns:(row + 1) * columns]
        if not line:
            break
        width = (len(line) - 1) * COLUMN
        shift = rng.uniform(-1, 1) * (BLUE_X[1] - BLUE_X[0] - width) / 2
        z = BLUE_Z[1] - 0.4 - row * ROW
        for i, unit in enumerate(line):
            x = -width / 2 + i * COLUMN + shift + rng.uniform(-0.2, 0.2)
            x = min(max(x, BLUE_X[0]), BLUE_X[1])
            zz = min(max(z + rng.uniform(-0.2, 0.2), BLUE_Z[0]), BLUE_Z[1])
            placed.append({"unit": unit[0], "x": round(x, 2), "z": round(zz, 2)})
    placed.sort(key=lambda p: -p["z"])
    return placed


def run(args, level, army, seed, workdir, tag):
    path = os.path.join(workdir, "L%02d-%s.json" % (level, tag))
    with open(path, "w", encoding="utf-8") as f:
        json.dump(army, f)
    cmd = [args.snapshot, "battle", "--level", str(level), "--blue", path, "--seed", str(seed),
           "--max-time", str(args.max_time), "--content", CONTENT]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    if proc.returncode == 2:
        return {"refused": proc.stderr.strip()}
    if proc.returncode != 0:
        return {"error": "exit %d: %s" % (proc.returncode, proc.stderr.strip()[-300:])}
    return json.loads(proc.stdout)


def battle(args, level, index, workdir):
    """One drawn army against the level; a point refused as hidden is placed afresh."""
    seed = args.seed * 100000 + level * 1000 + index
    rng = random.Random(seed)
    army = draw_army(rng, MONEY[level - 1])
    for attempt in range(PLACEMENT_TRIES):
        points = place(rng, army)
        if points is None:
            return {"skipped": "army too large for the blue area"}
        result = run(args, level, points, seed, workdir, "%d-%d" % (index, attempt))
        if "refused" not in result or "hidden" not in result["refused"]:
            result["army"] = len(army)
            return result
    return {"skipped": "placement refused %d times" % PLACEMENT_TRIES}


def lone_brawler(args, level, workdir):
    return run(args, level, [{"unit": "Brawler", "x": 0, "z": -8}], args.seed, workdir, "lone")


def parse_levels(text):
    levels = set()
    for part in text.split(","):
        if "-" in part:
            a, b = part.split("-")
            levels.update(range(int(a), int(b) + 1))
        elif part:
            levels.add(int(part))
    bad = [x for x in levels if not 1 <= x <= len(MONEY)]
    if bad:
        sys.exit("balance: --levels: no level %d (1 to %d)" % (bad[0], len(MONEY)))
    return sorted(levels)


def table(args, levels, results, lone):
    lines = ["| level | money | red units | red price | battles | blue wins | win rate "
             "| median length (s) | timeouts | lone Brawler |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    problems = []
    for level in levels:
        played = [r for r in results[level] if "winner" in r]
        wins = sum(r["winner"] == "blue" for r in played)
        timeouts = sum(r["winner"] == "none" for r in played)
        median = statistics.median(r["simulated_seconds"] for r in played) if played else 0
        units, price = level_army(level)
        money = MONEY[level - 1]
        rate = "%d %%" % round(100 * wins / len(played)) if played else "-"
        solo = lone[level].get("winner", "error")
        solo_text = {"blue": "wins", "red": "loses", "none": "time out"}.get(solo, solo)
        lines.append("| %d | %g | %d | %g (%.2f) | %d | %d | %s | %.1f | %d | %s |" % (
            level, money, units, price, price / money, len(played), wins, rate, median,
            timeouts, solo_text))
        if played and wins == 0:
            problems.append("level %d: no drawn army won" % level)
        if solo != "red":
            problems.append("level %d: the lone Brawler did not lose (%s)" % (level, solo_text))
        for r in results[level]:
            if "error" in r:
                problems.append("level %d: %s" % (level, r["error"]))
        skipped = sum("skipped" in r or "refused" in r for r in results[level])
        if skipped:
            problems.append("level %d: %d armies skipped" % (level, skipped))
    return lines, problems


def bands(levels, results):
    """The blue win rate averaged over each band of five levels, as the campaign's shape is
    read: levels 1-5 should be won at least 80 % of the time, 21-25 at most 50 %."""
    lines, problems = [], []
    for first in range(1, len(MONEY) + 1, 5):
        band = [lv for lv in levels if first <= lv < first + 5]
        rates = []
        for level in band:
            played = [r for r in results[level] if "winner" in r]
            if played:
                rates.append(100 * sum(r["winner"] == "blue" for r in played) / len(played))
        if len(rates) < len(band) or not band:
            continue
        mean = sum(rates) / len(rates)
        lines.append("levels %d-%d: blue wins %.0f %% on average" % (band[0], band[-1], mean))
        whole = len(band) == 5
        if whole and first == 1 and mean < 80:
            problems.append("levels 1-5 are won only %.0f %% of the time" % mean)
        if whole and first == 21 and mean > 50:
            problems.append("levels 21-25 are won %.0f %% of the time" % mean)
    return lines, problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--levels", default="1-%d" % len(MONEY), help="e.g. 1-25 or 3,7-9")
    parser.add_argument("--battles", type=int, default=30, help="drawn armies per level")
    parser.add_argument("--jobs", "-j", type=int, default=6, help="battles at once")
    parser.add_argument("--seed", type=int, default=1, help="seed of the drawn armies")
    parser.add_argument("--max-time", type=float, default=90, help="simulated seconds")
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "release", "app",
                                                         "ragtag"))
    parser.add_argument("--write", action="store_true", help="also write docs/balance.md")
    args = parser.parse_args()
    if not os.access(args.binary, os.X_OK):
        sys.exit("balance: %s is not built (cmake --build build/release)" % args.binary)
    levels = parse_levels(args.levels)

    with tempfile.TemporaryDirectory(prefix="ragtag-balance-") as workdir:
        # Our own copy of the game: a rebuild during the run must not swap it under us.
        args.snapshot = os.path.join(workdir, "ragtag")
        shutil.copy2(args.binary, args.snapshot)
        with ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            # Longest levels first, so that the pool drains evenly.
            order = sorted(levels, key=lambda x: -MONEY[x - 1])
            futures = {(lv, i): pool.submit(battle, args, lv, i, workdir)
                       for lv in order for i in range(args.battles)}
            solos = {lv: pool.submit(lone_brawler, args, lv, workdir) for lv in order}
            results = {lv: [futures[(lv, i)].result() for i in range(args.battles)]
                       for lv in levels}
            lone = {lv: solos[lv].result() for lv in levels}

    lines, problems = table(args, levels, results, lone)
    band_lines, band_problems = bands(levels, results)
    problems += band_problems
    command = "tools/balance.py --levels %s --battles %d --seed %d --max-time %g" % (
        args.levels, args.battles, args.seed, args.max_time)
    print("\n".join(lines))
    if band_lines:
        print("\n" + "\n".join(band_lines))
    for p in problems:
        print("warning: " + p, file=sys.stderr)
    if args.write:
        os.makedirs(os.path.join(ROOT, "docs"), exist_ok=True)
        with open(os.path.join(ROOT, "docs", "balance.md"), "w", encoding="utf-8") as f:
            f.write("# Campaign balance\n\n`%s`: %d armies drawn at random within each level's "
                    "money, melee in front; the lone Brawler is one more battle.\n\n" % (
                        command, args.battles))
            f.write("\n".join(lines) + "\n")
            if band_lines:
                f.write("\n" + "\n".join("- " + b for b in band_lines) + "\n")
    return 1 if any("no drawn army" in p or "lone Brawler" in p for p in problems) else 0


ROSTER = load_roster()
MONEY = load_level_money()

if __name__ == "__main__":
    sys.exit(main())
