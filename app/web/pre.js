// Runs inside the game's module before main: the saves and the page's side of the audio.

// The save folder (the game's default, under HOME) lives in the browser's IndexedDB: read
// back before main starts, copied out after every change the game makes to it.
var ragtagSaveFolder = '/home/web_user/.local/share/ragtag';
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdirTree(ragtagSaveFolder);
  FS.mount(IDBFS, {}, ragtagSaveFolder);
  addRunDependency('ragtag-saves');
  FS.syncfs(true, function (err) {
    if (err) console.warn('ragtag: the saves could not be read from this browser: ' + err);
    removeRunDependency('ragtag-saves');
  });
});

// One copy at a time; changes made meanwhile are copied by one more run afterwards. The
// game writes each file whole under a temporary name and renames it, so every copy holds
// complete files only.
var ragtagPersisting = false, ragtagPersistAgain = false;
Module.ragtagPersist = function () {
  if (ragtagPersisting) {
    ragtagPersistAgain = true;
    return;
  }
  ragtagPersisting = true;
  FS.syncfs(false, function (err) {
    if (err) console.warn('ragtag: the saves could not be stored in this browser: ' + err);
    ragtagPersisting = false;
    if (ragtagPersistAgain) {
      ragtagPersistAgain = false;
      Module.ragtagPersist();
    }
  });
};

// Browsers start audio suspended until the player touches the page: resume it at the
// first touch, click or key (and again whenever the browser suspended it meanwhile).
['touchend', 'pointerdown', 'keydown'].forEach(function (type) {
  document.addEventListener(type, function () {
    var context = Module.SDL2 && Module.SDL2.audioContext;
    if (context && context.state !== 'running') context.resume();
  }, true);
});
