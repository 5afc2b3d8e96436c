// The browser page under touch, in headless Chromium driven by playwright-core:
//   node tests/web/smoke.cjs PAGE_DIR PLAYWRIGHT_DIR
// Serves PAGE_DIR on a free localhost port, opens it on a phone-sized touch screen, waits
// for the menu; switches the music off in the settings and checks that this survives a
// reload; then taps Sandbox, its first field, a unit button and the blue area, and checks
// that a unit stands there. Prints the start-up time to the menu; keeps PAGE_DIR/smoke.png.
// Exit 1 on any failure. Chromium: $RAGTAG_CHROMIUM, else chromium (or chromium-browser) on PATH.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');

const [pageDir, playwrightDir] = process.argv.slice(2);
if (!pageDir || !playwrightDir) {
  console.error('usage: node smoke.cjs PAGE_DIR PLAYWRIGHT_DIR');
  process.exit(2);
}
const { chromium } = require(path.resolve(playwrightDir, 'node_modules', 'playwright-core'));

function findChromium() {
  if (process.env.RAGTAG_CHROMIUM) return process.env.RAGTAG_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const p = path.join(dir, name);
      if (fs.existsSync(p)) return p;
    }
  }
  throw new Error('no chromium on PATH (set RAGTAG_CHROMIUM)');
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.data': 'application/octet-stream' };
function serve(dir) {
  const root = path.resolve(dir);
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.resolve(root, '.' + (name === '/' ? '/index.html' : name));
    if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function main() {
  fs.rmSync(path.join(pageDir, 'smoke-failed.png'), { force: true });  // from an earlier run
  const server = await serve(pageDir);
  const url = `http://127.0.0.1:${server.address().port}/`;
  const browser = await chromium.launch({
    executablePath: findChromium(),
    args: ['--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', '--use-angle=swiftshader',
           '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist'],
  });
  let failed = null;
  const log = [];
  let page = null;
  try {
    // A phone held upright, at twice the CSS pixels: the canvas must use them all.
    const context = await browser.newContext({
      viewport: { width: 412, height: 860 }, deviceScaleFactor: 2, hasTouch: true,
      isMobile: false,
    });
    page = await context.newPage();
    page.on('console', (m) => log.push(m.text()));
    page.on('pageerror', (e) => log.push('page error: ' + e.message));
    const probe = (fn, types, args) =>
      page.evaluate(([f, t, a]) => Module.ccall(f, t === 'number' ? 'number' : 'string',
                                                a.map((v) => typeof v), a), [fn, types, args]);
    const waitFor = async (what, test, seconds) => {
      const end = Date.now() + seconds * 1000;
      for (;;) {
        const got = await test().catch(() => null);
        if (got) return got;
        if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
        await page.waitForTimeout(100);
      }
    };
    const tap = async (p) => {
      await page.touchscreen.tap(p.x, p.y);
      await page.waitForTimeout(1000);  // the press, the click and what it opens easing in
    };

    const menu = () => waitFor('the menu', async () =>
      (await probe('ragtag_probe_frames', 'number', [])) >= 3, 120);
    const start = Date.now();
    await page.goto(url);
    await menu();
    const startup = (Date.now() - start) / 1000;
    console.log(`web smoke: startup to the menu ${startup.toFixed(2)} s`);

    // The canvas has a pixel for each device pixel of the window, upright and turned.
    const fills = async (width, height) => {
      await page.setViewportSize({ width, height });
      await waitFor(`a ${width}x${height} canvas at pixel ratio 2`, () => page.evaluate(([w, h]) => {
        const c = document.getElementById('canvas');
        return c.width === 2 * w && c.height === 2 * h && c.clientWidth === w;
      }, [width, height]), 10);
    };
    await fills(860, 412);
    await fills(412, 860);
    // The rest needs frames, not pixels: headless Chromium draws WebGL on the CPU
    // (SwiftShader), where the dressed menu and battle scenes run at 3-5 frames a second at
    // this size on a loaded machine and the game at a fraction of its speed. A quarter of the
    // pixels about doubles that; the taps go where the game says its buttons are at any size.
    await page.setViewportSize({ width: 240, height: 500 });

    // Where name can be tapped once it stands still (panels ease in): the same answer across
    // a few drawn frames. Wall time alone is no measure: at a few frames a second two probes a
    // quarter of a second apart can fall between the same two frames of an easing panel, and a
    // tap at that stale spot misses (or closes the panel).
    const frames = () => probe('ragtag_probe_frames', 'number', []);
    const settled = async (name) => {
      let last = '';
      let since = 0;
      const end = Date.now() + 20000;  // one that never stands still is taken where it is
      for (;;) {
        const here = await probe('ragtag_probe_element', 'string', [name]);
        if (!here || Date.now() > end) return here;
        const now = await frames();
        if (here !== last) {
          last = here;
          since = now;
        } else if (now - since >= 3) {
          return here;
        }
        await page.waitForTimeout(100);
      }
    };
    // Taps name until next can be tapped: again while name still can after a while (the first
    // taps may come before the menu takes them), else waiting (for a scene to load, say).
    const tapUntil = async (name, next) => {
      const end = Date.now() + 60000;
      let tapped = 0;
      while (Date.now() < end) {
        const here = await settled(name);
        if (here && Date.now() - tapped > 2000) {
          await tap(JSON.parse(here));
          tapped = Date.now();
        }
        if (await settled(next)) return;
        await page.waitForTimeout(200);
      }
      throw new Error(`tapping ${name} never showed ${next}`);
    };
    // A setting survives a reload: the save goes to the browser's storage.
    const music = () => probe('ragtag_probe_value', 'string', ['Database.IsBGMMuted']);
    const saved = () => page.evaluate(() => new Promise((resolve) => {
      const open = indexedDB.open('/home/web_user/.local/share/ragtag');
      open.onerror = () => resolve(false);
      open.onsuccess = () => {
        const db = open.result;
        if (!db.objectStoreNames.contains('FILE_DATA')) return resolve(false);
        const keys = db.transaction('FILE_DATA').objectStore('FILE_DATA').getAllKeys();
        keys.onsuccess = () => resolve(keys.result.some((k) => String(k).endsWith('/prefs.json')));
        keys.onerror = () => resolve(false);
      };
    }));
    const musicBefore = await music();
    await tapUntil('SettingsButton', 'MusicButton');
    await tap(JSON.parse(await settled('MusicButton')));
    const musicAfter = await waitFor('the music setting', async () => {
      const now = await music();
      return now !== musicBefore ? now : null;
    }, 10);
    await tapUntil('SettingsBackButton', 'SandboxButton');  // leaving the settings saves them
    await waitFor('the save in the browser storage', saved, 10);
    await page.reload();
    await menu();
    if ((await music()) !== musicAfter)
      throw new Error(`the music setting was ${musicAfter}, after a reload ${await music()}`);
    console.log(`web smoke: the music setting (${musicBefore} -> ${musicAfter}) survived a reload`);

    await tapUntil('SandboxButton', 'SandboxField');
    await tapUntil('SandboxField', 'UnitButton0');
    await tap(JSON.parse(await settled('UnitButton0')));
    const blue = async () =>
      Number(await probe('ragtag_probe_value', 'string', ['BattleSystem.Team1Stats.count']));
    const before = await blue();
    const field = JSON.parse(await waitFor('the battle camera', async () =>
      (await probe('ragtag_probe_world', 'string', [0, 0, -6])) || null, 20));
    await tap(field);
    const after = await waitFor('the unit', async () => {
      const n = await blue();
      return n > before ? n : null;
    }, 30);  // a busy machine's SwiftShader takes its time over the frames after a tap
    console.log(`web smoke: a tap placed a unit (blue units ${before} -> ${after})`);
    await page.screenshot({ path: path.join(pageDir, 'smoke.png') });
  } catch (e) {
    failed = e;
    // What the page showed when it failed, for the CI log's reader.
    if (page) await page.screenshot({ path: path.join(pageDir, 'smoke-failed.png') }).catch(() => {});
  } finally {
    await browser.close();
    server.close();
  }
  if (failed) {
    console.error('web smoke: the page said:\n  ' + log.join('\n  '));
    console.error('web smoke: FAILED: ' + failed.message);
    process.exit(1);
  }
}

main().catch((e) => {
  console.error('web smoke: ' + (e.stack || e));
  process.exit(1);
});
