#!/usr/bin/env python3
"""Plays the game in a window (no display needed) through SDL's disk audio driver and measures
what came out: the music alone in the menu, then a sandbox melee over the music. Prints the
levels in dBFS and how far the fight rises above the music, and exits 1 when the fight's
sounds do not stand out of it.

Usage: tools/sound_capture.py [--ragtag build/release/app/ragtag] [--out build/sound-capture]
                              [--per-side 28] [--fight-seconds 20]

Also prints, from the generated clips, each fight clip's level as heard from the battle
camera's usual distance next to the music's, which is what the mix is tuned by."""
import argparse
import array
import json
import math
import os
import subprocess
import sys
import wave

KINDS = ["Brawler", "Clubber", "Grenadier", "MailCarrier", "MushroomMage", "PetThrower",
         "Raccoon", "Shieldbearer", "Spearman", "Swordsman", "Teacher", "Titan",
         "TorrentCaller", "TwinSwordsman"]
FIGHT_CLIPS = ["club", "sword", "maul", "ruler", "parcel", "mace", "fist", "spearthrow",
               "spearhit", "blast", "torrent", "mushroom", "cat", "dog", "fall", "death"]
RATE = 44100
WINDOW = RATE // 20  # 50 ms


def db(x):
    return 20 * math.log10(x) if x > 0 else -120.0


def script(per_side, fight_seconds, menu_seconds):
    lines = [f"wait {menu_seconds}", "set Database.IsSandbox true", "call Database.ChangeScene 1",
             "frames 2", "wait 1.1"]
    # The roster's order, by button; farthest rows first so no tap is hidden.
    for i in range(per_side):
        row, col = divmod(i, 9)
        x = -10 + 2.5 * col
        lines += [f"click UnitButton{i % 14}", f"tapworld {x} {-3.5 - 1.4 * row}",
                  f"tapworld {x} {12.5 - 1.4 * row}"]
    lines += ["frames 1", "click StartButton", f"wait {fight_seconds}"]
    return "\n".join(lines) + "\n"


def windows(samples):
    """RMS of each 50 ms window of interleaved stereo (both channels together)."""
    out = []
    step = 2 * WINDOW
    for start in range(0, len(samples) - step + 1, step):
        chunk = samples[start:start + step]
        out.append(math.sqrt(sum(s * s for s in chunk) / len(chunk)))
    return out


def percentile(values, p):
    v = sorted(values)
    return v[min(len(v) - 1, int(p / 100 * len(v)))] if v else 0.0


def clip_levels(sounds, manager):
    """Each fight clip's loudest 50 ms, at its entry volume and the camera's usual distance."""
    with open(manager, encoding="utf-8") as f:
        audio = json.load(f)
    comps = audio["components"]
    entries = {e["Name"]: e.get("Volume", 1) for e in comps[0]["_listAudioData"]}
    mixer = next(c for c in comps if c["type"] == "AudioMixer")
    distance = 33.0  # the battle camera (0, 24, -23) to the middle of the field
    gain = mixer.get("minDistance", 15) / min(max(distance, mixer.get("minDistance", 15)),
                                              mixer.get("maxDistance", 150))

    def loudest(name):
        with wave.open(os.path.join(sounds, name + ".wav")) as w:
            data = array.array("h", w.readframes(w.getnframes()))
            ch = w.getnchannels()
        floats = [s / 32768 for s in data]
        if ch == 1:
            floats = [x for s in floats for x in (s, s)]
        return max(windows(floats) or [0]), math.sqrt(sum(s * s for s in floats) / len(floats))

    _, music_rms = loudest("bgm")
    music = music_rms * entries.get("bgm", 1)
    rows = []
    for name in FIGHT_CLIPS:
        peak, _ = loudest(name)
        rows.append((name, db(peak * gain)))
    return db(music), distance, rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser()
    ap.add_argument("--ragtag", default=os.path.join(root, "build/release/app/ragtag"))
    ap.add_argument("--out", default=os.path.join(root, "build/sound-capture"))
    ap.add_argument("--per-side", type=int, default=21)
    ap.add_argument("--fight-seconds", type=float, default=20)
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    menu_seconds = 4
    script_path = os.path.join(args.out, "capture.script")
    raw = os.path.join(args.out, "capture.raw")
    with open(script_path, "w", encoding="utf-8") as f:
        f.write(script(args.per_side, args.fight_seconds, menu_seconds))
    if os.path.exists(raw):
        os.remove(raw)
    env = dict(os.environ, SDL_VIDEODRIVER="offscreen", SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=raw)
    prefs = os.path.join(args.out, "prefs.json")
    run = subprocess.run([args.ragtag, "--windowed", "960x540", "--prefs", prefs, "--script",
                          script_path], env=env, capture_output=True, text=True)
    if run.returncode != 0:
        sys.stderr.write(run.stdout + run.stderr)
        return 2
    samples = array.array("f")
    with open(raw, "rb") as f:
        samples.frombytes(f.read())
    first = next((i for i, s in enumerate(samples) if s != 0), len(samples))
    first -= first % 2
    samples = samples[first:]
    seconds = len(samples) / 2 / RATE
    rms = windows(samples)
    per_second = 20
    # The menu: music alone, from half a second in to a second before the battle is entered.
    music = rms[per_second // 2:per_second * (menu_seconds - 1)]
    # The fight: its last fight_seconds, less the last second (the program ending).
    end = len(rms) - per_second
    fight = rms[max(0, end - int(args.fight_seconds * per_second)):end]
    if not music or not fight:
        sys.stderr.write(f"capture too short: {seconds:.1f} s\n")
        return 2
    music_level = math.sqrt(sum(x * x for x in music) / len(music))
    music_top = max(music)
    above = [x for x in fight if x > music_top * 10 ** (3 / 20)]
    print(f"captured {seconds:.1f} s of {raw} ({os.path.getsize(raw) // 1024} KiB)")
    print(f"music alone: {db(music_level):.1f} dBFS RMS, loudest 50 ms {db(music_top):.1f} dBFS")
    print(f"fight over the music: median 50 ms {db(percentile(fight, 50)):.1f} dBFS, "
          f"90th percentile {db(percentile(fight, 90)):.1f}, loudest {db(max(fight)):.1f}")
    print(f"50 ms windows of the fight at least 3 dB above the music's loudest: "
          f"{len(above)} of {len(fight)} ({100 * len(above) / len(fight):.0f} %)")
    # Sample peak and the stereo spread of the fight (the placement's quick taps of the
    # script pile up spawn sounds no player makes that fast, so it is left out).
    lo = max(0, end - int(args.fight_seconds * per_second)) * 2 * WINDOW
    hi = end * 2 * WINDOW
    part = samples[lo:hi]
    print(f"sample peak of the fight {db(max(abs(s) for s in part)):.1f} dBFS")
    spread = []
    for w in range(0, len(part) - 2 * WINDOW + 1, 2 * WINDOW):
        left = part[w:w + 2 * WINDOW:2]
        right = part[w + 1:w + 2 * WINDOW:2]
        l = math.sqrt(sum(x * x for x in left) / len(left))
        r = math.sqrt(sum(x * x for x in right) / len(right))
        if max(l, r) > music_top * 10 ** (3 / 20):
            spread.append(abs(db(l) - db(r)))
    if spread:
        print(f"left-right difference in those windows: median {percentile(spread, 50):.1f} dB, "
              f"90th percentile {percentile(spread, 90):.1f} dB")
    sounds = os.path.join(os.path.dirname(args.ragtag), "..", "sounds")
    manager = os.path.join(root, "content/Managers/AudioManager.json")
    if os.path.isdir(sounds):
        music_db, distance, rows = clip_levels(sounds, manager)
        print(f"each clip's loudest 50 ms from {distance:.0f} m (before its entry volume and "
              f"variation), next to the music's RMS at its volume, {music_db:.1f} dBFS:")
        print("  " + ", ".join(f"{n} {v:+.1f} ({v - music_db:+.1f})" for n, v in rows))
    ok = db(percentile(fight, 90)) >= db(music_top) + 3
    print("the fight stands out of the music" if ok else "the fight is lost in the music")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
