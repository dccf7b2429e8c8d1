// The page around the game: picks the density and the stage from the device, loads the asset
// packages and the game, prepares what the game reads before it starts (the local store from
// IndexedDB, the sealed credentials, the settings, a script), and answers the calls of the web
// platform (library.js) through Module.quillabyPage. window.quillabyFiles (written by the
// packaging into index.html) names the build's files.
(function () {
  'use strict';
  var files = window.quillabyFiles;
  var query = new URLSearchParams(location.search);
  var canvas = document.getElementById('canvas');
  var launch = document.getElementById('launch');
  var turn = document.getElementById('turn');

  function sameOrigin(address) {
    try {
      var url = new URL(address, location.href);
      return url.origin === location.origin ? url : null;
    } catch (error) {
      return null;
    }
  }

  // The density class from the pixel ratio, lowered while the stage would be smaller than
  // 480 x 320 layout units (a small window on a dense screen).
  var ratio = window.devicePixelRatio || 1;
  var longSide = Math.max(innerWidth, innerHeight) * ratio;
  var shortSide = Math.min(innerWidth, innerHeight) * ratio;
  var dpi = Number(query.get('dpi'));
  if ([160, 240, 320].indexOf(dpi) < 0) {
    var measured = ratio * 160;
    dpi = measured < 200 ? 160 : measured < 280 ? 240 : 320;
    while (dpi > 160 && (longSide / (dpi / 160) < 480 || shortSide / (dpi / 160) < 320)) dpi = dpi === 320 ? 240 : 160;
  }
  // The stage is the screen's landscape, in device pixels, within the sides every platform keeps to
  // (platform/Stage.h: a replay naming any other is refused).
  var clamp = function (n) { return Math.max(160, Math.min(8192, Math.round(n))); };
  // ?stage=WxH fixes it, as --stage does natively (a replay plays only on the stage it was made on).
  var askedStage = /^(\d+)x(\d+)$/.exec(query.get('stage') || '');
  var stage = askedStage ? [clamp(Number(askedStage[1])), clamp(Number(askedStage[2]))] : [clamp(longSide), clamp(shortSide)];
  // The screen's stage now: it follows the page (bars shown or gone, fullscreen, a resized window),
  // never below 480 x 320 layout units at the density chosen (smaller, the stage is drawn scaled).
  function screenStage() {
    var r = window.devicePixelRatio || 1, units = dpi / 160;
    // Whole device pixels as the canvas gets them (cut, not rounded): a stage one pixel larger than
    // the canvas was drawn scaled, with a pixel's band of the page at its sides.
    var w = Math.floor(Math.max(innerWidth, innerHeight) * r), h = Math.floor(Math.min(innerWidth, innerHeight) * r);
    return [clamp(Math.max(w, 480 * units)), clamp(Math.max(h, 320 * units))];
  }
  if (!askedStage) stage = screenStage();
  var pageSize = { offered: 0, since: 0 };   // the stage the page offers, and since when it held
  // The turn picture, fetched only once the phone is first held upright: a player who starts
  // sideways never downloads it.
  function setTurn(upright) {
    if (upright && !turn.getAttribute('src')) turn.src = files.turn[dpi];
    turn.hidden = !upright;
  }
  // Until the game runs, the page itself shows the turn picture when held upright.
  var upright = function () { return innerHeight > innerWidth && navigator.maxTouchPoints > 0; };
  var gameStarted = false;
  var showTurn = function () { setTurn(upright()); };
  showTurn();
  addEventListener('resize', function () { if (!gameStarted) showTurn(); });
  // Held upright, the game waits behind the turn picture and starts once the phone is turned
  // sideways: nothing it drew would show, and its start is the longest work the page does (a
  // script's run starts at once, however the page is held).
  function whenSideways(start) {
    if (!upright() || query.get('script')) return start();
    var check = function () {
      if (upright()) return;
      removeEventListener('resize', check);
      start();
    };
    addEventListener('resize', check);
  }
  // The launch picture as the game draws it: its density's size on the stage, the stage fitted to the page.
  var fit = Math.min(innerWidth * ratio / stage[0], innerHeight * ratio / stage[1]);
  launch.style.width = (480 * dpi / 160 * fit / ratio) + 'px';
  launch.style.height = (320 * dpi / 160 * fit / ratio) + 'px';
  var fresh = query.get('data') === 'fresh';
  var dataDir = fresh ? '/fresh' : '/data';

  // ---- The local store: IndexedDB under the data folder, copied there after each write (soon,
  // once for a burst of writes) and whenever the page is hidden or left.
  var syncing = false, syncAgain = false, syncTimer = null;
  function syncStore() {
    if (fresh || typeof FS === 'undefined' || !Module.storeMounted) return;
    if (syncing) {
      syncAgain = true;
      return;
    }
    syncing = true;
    FS.syncfs(false, function (error) {
      syncing = false;
      if (error) console.warn('saving the local store: ' + error);
      if (syncAgain) {
        syncAgain = false;
        syncStore();
      }
    });
  }

  // ---- The credentials: AES-GCM under a non-extractable key, both in IndexedDB.
  var credentialsPlain = null, credentialsChain = Promise.resolve();
  function credentialsDb() {
    return new Promise(function (resolve, reject) {
      var open = indexedDB.open('quillaby-credentials', 1);
      open.onupgradeneeded = function () { open.result.createObjectStore('sealed'); };
      open.onsuccess = function () { resolve(open.result); };
      open.onerror = function () { reject(open.error); };
    });
  }
  function dbCall(db, mode, act) {
    return new Promise(function (resolve, reject) {
      var tx = db.transaction('sealed', mode);
      var request = act(tx.objectStore('sealed'));
      tx.oncomplete = function () { resolve(request && request.result); };
      tx.onerror = function () { reject(tx.error); };
    });
  }
  async function credentialsKey(db, make) {
    var key = await dbCall(db, 'readonly', function (s) { return s.get('key'); });
    if (key || !make) return key;
    key = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
    await dbCall(db, 'readwrite', function (s) { return s.put(key, 'key'); });
    return key;
  }
  async function openCredentials() {
    if (fresh || !window.indexedDB || !window.crypto || !crypto.subtle) return;
    try {
      var db = await credentialsDb();
      var key = await credentialsKey(db, false);
      var box = await dbCall(db, 'readonly', function (s) { return s.get('box'); });
      if (key && box) {
        var plain = await crypto.subtle.decrypt({ name: 'AES-GCM', iv: box.iv }, key, box.data);
        credentialsPlain = new TextDecoder().decode(plain);
      }
    } catch (error) {
      credentialsPlain = null;   // tampered, another key, or no store: empty
    }
  }
  async function storeCredentials(plain) {
    if (fresh || !window.indexedDB || !window.crypto || !crypto.subtle) return;
    var db = await credentialsDb();
    if (plain === null) {
      await dbCall(db, 'readwrite', function (s) { return s.delete('box'); });
      return;
    }
    var key = await credentialsKey(db, true);
    var iv = crypto.getRandomValues(new Uint8Array(12));
    var data = await crypto.subtle.encrypt({ name: 'AES-GCM', iv: iv }, key, new TextEncoder().encode(plain));
    await dbCall(db, 'readwrite', function (s) { return s.put({ iv: iv, data: data }, 'box'); });
  }

  // ---- The film: <video> elements over the canvas, placed at their stage rectangles.
  var videos = {}, nextVideo = 1;
  function filmAddress(path) {
    var name = path.replace(/^.*\//, '');
    var film = files.film[name];
    if (!film) return null;
    var probe = document.createElement('video');
    if (film.webm && !probe.canPlayType('video/mp4; codecs="avc1.42E01E, mp4a.40.2"') &&
        probe.canPlayType('video/webm; codecs="vp9, opus"')) return film.webm;
    return film.mp4;
  }
  function place(entry) {
    var element = entry.element, r = entry.rect;
    if (!r || r.width <= 0 || r.height <= 0) {
      element.style.visibility = 'hidden';
      return;
    }
    var box = canvas.getBoundingClientRect();
    var scale = Math.min(box.width / r.stageWidth, box.height / r.stageHeight);
    var left = box.left + (box.width - r.stageWidth * scale) / 2;
    var top = box.top + (box.height - r.stageHeight * scale) / 2;
    element.style.left = (left + r.x * scale) + 'px';
    element.style.top = (top + r.y * scale) + 'px';
    element.style.width = (r.width * scale) + 'px';
    element.style.height = (r.height * scale) + 'px';
    element.style.visibility = 'visible';
  }
  var video = {
    play: function (path) {
      var address = filmAddress(path);
      if (!address) return 0;
      var element = document.createElement('video');
      element.className = 'film';
      element.playsInline = true;
      element.preload = 'auto';
      element.src = address;
      element.style.visibility = 'hidden';
      document.body.appendChild(element);
      var id = nextVideo++;
      var entry = { element: element, rect: null, frames: 0, failed: false };
      element.addEventListener('error', function () { entry.failed = true; });
      var count = function () {
        entry.frames++;
        if (element.requestVideoFrameCallback) element.requestVideoFrameCallback(count);
      };
      if (element.requestVideoFrameCallback) element.requestVideoFrameCallback(count);
      else element.addEventListener('playing', function () { entry.frames++; });
      videos[id] = entry;
      var started = element.play();
      if (started && started.catch) started.catch(function () {
        // Sound before a touch is refused: the film plays muted rather than not at all.
        element.muted = true;
        element.play().catch(function () { entry.failed = true; });
      });
      return id;
    },
    command: function (id, command) {
      var entry = videos[id];
      if (!entry) return;
      if (command === 1) entry.element.pause();
      if (command === 2) entry.element.play().catch(function () {});
      if (command === 3) {
        entry.element.pause();
        entry.element.removeAttribute('src');
        entry.element.load();   // lets go of the stream and its decoder
        entry.element.remove();
        delete videos[id];
      }
    },
    state: function (id) {
      var entry = videos[id];
      if (!entry) return { code: 3, positionMs: 0 };
      var e = entry.element;
      var code = entry.failed || e.error ? 3 : e.ended ? 2 : !e.paused ? 1 : 0;
      return { code: code, positionMs: Math.round(e.currentTime * 1000) };
    },
    show: function (id, x, y, width, height, stageWidth, stageHeight) {
      var entry = videos[id];
      if (!entry) return;
      entry.rect = { x: x, y: y, width: width, height: height, stageWidth: stageWidth, stageHeight: stageHeight };
      place(entry);
    },
    framesShown: function (id) {
      var entry = videos[id];
      return entry ? entry.frames : 0;
    }
  };
  addEventListener('resize', function () { Object.keys(videos).forEach(function (id) { place(videos[id]); }); });

  // ---- Keeping the screen awake while the film plays.
  var awakeWanted = false, awakeLock = null;
  function keepAwake(on) {
    awakeWanted = on;
    if (!navigator.wakeLock) return;
    if (on && !awakeLock && !document.hidden) {
      navigator.wakeLock.request('screen').then(function (lock) {
        awakeLock = lock;
        lock.addEventListener('release', function () { if (awakeLock === lock) awakeLock = null; });
        if (!awakeWanted) lock.release();
      }).catch(function () {});
    } else if (!on && awakeLock) {
      var lock = awakeLock;
      awakeLock = null;
      lock.release().catch(function () {});
    }
  }

  document.addEventListener('visibilitychange', function () {
    if (document.hidden) syncStore();
    else if (awakeWanted) keepAwake(true);
  });
  addEventListener('pagehide', syncStore);

  // ---- The first touch: sound may start (browsers refuse it before one), and a phone goes
  // fullscreen where the browser lets it. A finger's pointerdown is no user activation (its
  // touchend is), so a request is made only while the page has one, and the first tap counts as
  // done only once a request was granted.
  var wentFullscreen = false, askingFullscreen = false;
  function gesture() {
    var activated = !navigator.userActivation || navigator.userActivation.isActive;
    // Resumed only with an activation: anything earlier is refused with a console warning.
    var audio = Module.SDL2 && Module.SDL2.audioContext;
    if (audio && audio.state === 'suspended' && activated) audio.resume();
    if (!wentFullscreen && !askingFullscreen && activated && !document.fullscreenElement &&
        matchMedia('(pointer: coarse)').matches && document.documentElement.requestFullscreen) {
      askingFullscreen = true;
      document.documentElement.requestFullscreen({ navigationUI: 'hide' }).then(function () {
        wentFullscreen = true;
      }, function () {}).then(function () { askingFullscreen = false; });
    }
  }
  ['pointerdown', 'touchend', 'mousedown', 'keydown'].forEach(function (type) {
    addEventListener(type, gesture, { capture: true, passive: true });
  });

  // ---- The browser's back is the game's back key, as Escape is.
  history.pushState({ quillaby: true }, '');
  addEventListener('popstate', function () {
    ['keydown', 'keyup'].forEach(function (type) {
      dispatchEvent(new KeyboardEvent(type, { key: 'Escape', code: 'Escape', keyCode: 27, which: 27, bubbles: true }));
    });
    history.pushState({ quillaby: true }, '');
  });

  // ---- What the game reads before it starts.
  function writeFile(path, text) {
    var folder = path.slice(0, path.lastIndexOf('/'));
    FS.mkdirTree(folder);
    FS.writeFile(path, text);
  }
  async function fetchText(url) {
    var response = await fetch(url, { cache: 'no-store', credentials: 'same-origin' });
    if (!response.ok) throw new Error(url.pathname + ': ' + response.status);
    return await response.text();
  }
  var args = ['--assets', '/assets', '--dpi', String(dpi), '--stage', stage[0] + 'x' + stage[1], '--data-dir', dataDir];
  // ?turn-times: each frame's update, draw and present timed, kept in Module.quillabyTurnTimes.
  if (query.has('turn-times')) args.push('--turn-times');
  var scriptRun = null;

  // The settings: the site address is the page's own folder (the score API beside it); a file
  // named by ?settings= (this origin only), else settings.json beside the page, overrides.
  async function prepareSettings() {
    var settings = { siteAddress: new URL('./', location.href).href };
    var named = query.get('settings');
    var address = named ? sameOrigin(named) : new URL('settings.json', location.href);
    if (named && !address) console.warn('settings: only an address of this site may be given: ' + named);
    var text = null;
    if (address) {
      try {
        text = await fetchText(address);
      } catch (error) {
        if (named) console.warn('settings: ' + error.message);
      }
    }
    if (text !== null) {
      var given = null;
      try { given = JSON.parse(text); } catch (error) { given = null; }
      // A malformed file is the game's to refuse, as on the desktop.
      if (!given || typeof given !== 'object' || Array.isArray(given)) {
        writeFile('/page/settings.json', text);
        args.push('--settings', '/page/settings.json');
        return;
      }
      for (var name in given) settings[name] = given[name];
    }
    writeFile('/page/settings.json', JSON.stringify(settings));
    args.push('--settings', '/page/settings.json');
  }

  // ?script=: the script and the replays its `play` lines name, fetched beside it.
  async function prepareScript() {
    var named = query.get('script');
    if (!named) return;
    var address = sameOrigin(named);
    if (!address) throw new Error('--script: only an address of this site may be given: ' + named);
    var text = await fetchText(address);
    var name = address.pathname.replace(/^.*\//, '') || 'script';
    writeFile('/page/script/' + name, text);
    var lines = text.split('\n');
    for (var i = 0; i < lines.length; i++) {
      var words = lines[i].trim().split(/\s+/);
      if (words[0] !== 'play' || words.length < 2) continue;
      var file = words[1].replace(/^"(.*)"$/, '$1');
      // Where the game will look (the script's folder joined with the name) and where it lies
      // beside the script on this site; nothing of the store or the assets is overwritten.
      var where = new URL(file, 'file:///page/script/').pathname;
      var source = sameOrigin(new URL(file, address).href);
      if (!source || where.startsWith(dataDir + '/') || where.startsWith('/assets/')) continue;
      try {
        var response = await fetch(source, { cache: 'no-store', credentials: 'same-origin' });
        if (!response.ok) throw new Error(response.status);
        writeFile(where, new Uint8Array(await response.arrayBuffer()));
      } catch (error) {
        console.warn('--script: ' + file + ': ' + error.message);
      }
    }
    args.push('--script', '/page/script/' + name);
    scriptRun = { message: '' };
  }

  function finishScript(status, message) {
    window.quillabyScript = { done: true, status: status === 0 ? 0 : 1, message: message };
  }

  var Module = window.Module = {
    canvas: canvas,
    quillabyPage: {
      storeChanged: function () {
        if (syncTimer) return;
        syncTimer = setTimeout(function () { syncTimer = null; syncStore(); }, 50);
      },
      credentials: function () { return credentialsPlain; },
      setCredentials: function (plain) {
        credentialsPlain = plain;
        credentialsChain = credentialsChain.then(function () { return storeCredentials(plain); })
          .catch(function (error) { console.warn('keeping the credentials: ' + error); });
        return true;
      },
      keepAwake: keepAwake,
      turn: setTurn,
      stage: function () {
        if (askedStage) return 0;
        // Held upright, the turn picture covers the stage, and the page's size (its bars set
        // across the long side) is not the one the phone comes back to: the screen under it would
        // lay out for it and again at the turn back, jumping as it shows.
        if (upright()) return 0;
        // A size is offered once it has held for a moment: a turning phone passes through sizes
        // of neither way up.
        var now = screenStage(), offered = now[0] * 65536 + now[1], at = performance.now();
        if (offered !== pageSize.offered) pageSize = { offered: offered, since: at };
        return at - pageSize.since >= 150 ? offered : 0;
      },
      stageTaken: function (width, height) { window.quillabyStage = [width, height]; },
      video: video
    },
    print: function (text) { console.log(text); },
    printErr: function (text) {
      console.error(text);
      if (scriptRun && /^line \d+: /.test(text)) scriptRun.message = text;
      else if (scriptRun && /^quillaby: /.test(text) && !scriptRun.message) scriptRun.message = text;
    },
    locateFile: function (path) { return files.located[path] || path; },
    preRun: [function () {
      Module.addRunDependency('quillaby-page');
      FS.mkdir(dataDir);
      var ready = [openCredentials(), prepareSettings(), prepareScript()];
      if (!fresh) {
        FS.mount(IDBFS, {}, dataDir);
        ready.push(new Promise(function (resolve) {
          FS.syncfs(true, function (error) {
            if (error) console.warn('reading the local store: ' + error);
            Module.storeMounted = true;
            resolve();
          });
        }));
      }
      Promise.all(ready).then(function () {
        Module.removeRunDependency('quillaby-page');
      }, function (error) {
        console.error('quillaby: ' + error.message);
        if (query.get('script')) finishScript(2, 'quillaby: ' + error.message);
      });
    }],
    onRuntimeInitialized: function () {
      var argv = _malloc(4 * (args.length + 2));
      var all = ['quillaby'].concat(args);
      all.forEach(function (arg, i) {
        var size = lengthBytesUTF8(arg) + 1;
        var copy = _malloc(size);
        stringToUTF8(arg, copy, size);
        HEAP32[(argv >> 2) + i] = copy;
      });
      HEAP32[(argv >> 2) + all.length] = 0;
      whenSideways(function () {
        gameStarted = true;
        requestAnimationFrame(function () { requestAnimationFrame(function () { launch.hidden = true; }); });
        Promise.resolve(Module.ccall('main', 'number', ['number', 'number'], [all.length, argv], { async: true }))
          .then(function (status) {
            syncStore();
            if (scriptRun) finishScript(status, scriptRun.message);
          }, function (error) {
            console.error('quillaby: ' + error);
            if (scriptRun) finishScript(1, 'quillaby: ' + error);
          });
      });
    }
  };

  // The packages, then the game: in this order, each before the game's runtime starts.
  [files.shared, files.packages[dpi], files.game].forEach(function (src) {
    var script = document.createElement('script');
    script.src = src;
    script.async = false;
    document.body.appendChild(script);
  });
})();
