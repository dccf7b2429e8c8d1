// The browser side of the web platform: the functions the platform's web services call (fetch,
// the sealed credentials, the page's shape, the film's <video> element, the wake lock). Linked into
// the game's script with --js-library; the page (page.js) prepares what these read before main.
mergeInto(LibraryManager.library, {
  // One turn per animation frame. A hidden page gets no frames: it turns on a slow timer instead,
  // so that the focus loss and everything after it still run.
  // What SDL's emscripten back end calls from its own JavaScript (emscripten's SDL port adds them).
  qyNextTurn__deps: ['$autoResumeAudioContext', '$dynCall'],
  qyNextTurn__sig: 'v',
  qyNextTurn: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      var done = false;
      var wake = function () {
        if (done) return;
        done = true;
        document.removeEventListener('visibilitychange', wake);
        wakeUp();
      };
      document.addEventListener('visibilitychange', wake);
      if (document.hidden) setTimeout(wake, 100); else requestAnimationFrame(wake);
    });
  },

  // Held upright on a touch screen: the game asks for landscape.
  qyPageUpright: function () {
    var upright = window.innerHeight > window.innerWidth && navigator.maxTouchPoints > 0;
    if (Module.quillabyPage) Module.quillabyPage.turn(upright);
    return upright ? 1 : 0;
  },

  // The player has touched, clicked or typed on the page: a browser lets sound start from then on.
  qyPageActivated: function () {
    return !navigator.userActivation || navigator.userActivation.hasBeenActive ? 1 : 0;
  },

  // SDL's audio asks Emscripten to resume its context at any touchstart, mousedown or keydown; a
  // touchstart is no user activation, so each was refused with a console warning. The page resumes
  // the context itself, at its gestures that are activations (page.js).
  $autoResumeAudioContext: function (ctx, elements) {},

  // A touch screen is the pointer: a phone's or a tablet's browser, not a desktop's.
  qyPageTouch: function () {
    return navigator.maxTouchPoints > 0 && matchMedia('(pointer: coarse)').matches ? 1 : 0;
  },

  // The stage the screen offers now (its landscape in device pixels), as width * 65536 + height;
  // 0 while the page fixes it (?stage=).
  qyPageStage: function () {
    return Module.quillabyPage ? Module.quillabyPage.stage() : 0;
  },

  // The drawing's backing resolution (platform/DrawScale.h): SDL sizes the canvas at the "device
  // pixel ratio" it reads here, so it is given the ratio the game draws at (the device's own until
  // the window chooses another); the page's own choices (density, stage) read the device's.
  emscripten_get_device_pixel_ratio: function () {
    return Module.quillabyDrawRatio || window.devicePixelRatio || 1;
  },
  qyDevicePixelRatio: function () { return window.devicePixelRatio || 1; },
  // A new backing resolution: a resize has SDL size the canvas at it now (its renderer keeps the
  // stage's logical size, and a finger's position is a share of the canvas, so nothing else moves).
  // window.quillabyDrawing tells the page's tests and benchmarks what is drawn.
  qyDrawRatio: function (ratio) {
    Module.quillabyDrawRatio = ratio;
    window.dispatchEvent(new Event('resize'));
    var drawing = window.quillabyDrawing || (window.quillabyDrawing = { changes: 0 });
    drawing.ratio = ratio;
    drawing.width = Module.canvas.width;
    drawing.height = Module.canvas.height;
    drawing.changes++;
  },

  // The stage the game took, kept for the page and its tests in window.quillabyStage.
  qyStageTaken: function (width, height) {
    if (Module.quillabyPage) Module.quillabyPage.stageTaken(width, height);
  },

  // --turn-times: the last drawn turns as [performance.now() at their end, their milliseconds of
  // update, draw and present, those of the present alone, the canvas's backing width and height],
  // in Module.quillabyTurnTimes, for the frame-time benchmark.
  qyTurnTime: function (ms, presentMs) {
    var kept = Module.quillabyTurnTimes || (Module.quillabyTurnTimes = []);
    if (kept.length >= 16384) kept.splice(0, 4096);
    kept.push([performance.now(), ms, presentMs, Module.canvas.width, Module.canvas.height]);
  },

  qyKeepAwake: function (on) {
    if (Module.quillabyPage) Module.quillabyPage.keepAwake(!!on);
  },

  // The local store was written: copy it into IndexedDB soon (page.js coalesces the calls).
  qyStoreChanged: function () {
    if (Module.quillabyPage) Module.quillabyPage.storeChanged();
  },

  // ---- HTTP over fetch: answers wait in a queue the loop empties once a turn.
  $qyHttp: { finished: [], current: null },
  qyHttpStart__deps: ['$qyHttp'],
  qyHttpStart: function (id, method, url, headers, body, bodyLength, timeoutMs, maxRedirects, maxBytes) {
    var request = {
      method: UTF8ToString(method),
      headers: {},
      credentials: 'omit',
      cache: 'no-store',
      referrerPolicy: 'no-referrer',
      redirect: maxRedirects > 0 ? 'follow' : 'manual'
    };
    UTF8ToString(headers).split('\n').forEach(function (line) {
      var colon = line.indexOf(':');
      if (colon > 0) request.headers[line.slice(0, colon).trim()] = line.slice(colon + 1).trim();
    });
    if (bodyLength > 0) request.body = HEAPU8.slice(body, body + bodyLength);
    // A HEAD asks only whether an address answers (reachability): another site's answer counts
    // even where it grants this page no reading of it, as an answer of status 0.
    if (request.method === 'HEAD') request.mode = 'no-cors';
    var address = UTF8ToString(url);
    var controller = typeof AbortController !== 'undefined' ? new AbortController() : null;
    if (controller) request.signal = controller.signal;
    var finish = function (answered, status, bytes, failure) {
      if (timer) clearTimeout(timer);
      timer = null;
      qyHttp.finished.push({ id: id, answered: answered, status: status, body: bytes, failure: failure });
    };
    var timedOut = false;
    var timer = setTimeout(function () {
      timedOut = true;
      if (controller) controller.abort();
    }, timeoutMs);
    var read = async function () {
      var response = await fetch(address, request);
      if (response.type === 'opaqueredirect') throw new Error('a redirect, and none may be followed');
      var declared = Number(response.headers.get('Content-Length'));
      if (declared > maxBytes) throw new Error('the answer is too large');
      var parts = [], size = 0;
      if (response.body && response.body.getReader) {
        var reader = response.body.getReader();
        for (;;) {
          var chunk = await reader.read();
          if (chunk.done) break;
          size += chunk.value.length;
          if (size > maxBytes) {
            reader.cancel();
            throw new Error('the answer is too large');
          }
          parts.push(chunk.value);
        }
      } else {
        var whole = new Uint8Array(await response.arrayBuffer());
        if (whole.length > maxBytes) throw new Error('the answer is too large');
        parts.push(whole);
        size = whole.length;
      }
      var bytes = new Uint8Array(size), at = 0;
      parts.forEach(function (part) { bytes.set(part, at); at += part.length; });
      finish(true, response.status, bytes, '');
    };
    read().catch(function (error) {
      finish(false, 0, null, timedOut ? 'the request timed out' : String(error && error.message || error));
    });
  },

  // The next finished request: its id (0 when none), whether it was answered, its status, the
  // body's length; the failure's text goes into failure (at most failureSize bytes).
  qyHttpNext__deps: ['$qyHttp'],
  qyHttpNext: function (answered, status, bodyLength, failure, failureSize) {
    var next = qyHttp.finished.shift();
    qyHttp.current = next || null;
    if (!next) return 0;
    HEAP32[answered >> 2] = next.answered ? 1 : 0;
    HEAP32[status >> 2] = next.status;
    HEAP32[bodyLength >> 2] = next.body ? next.body.length : 0;
    stringToUTF8(next.failure || '', failure, failureSize);
    return next.id;
  },
  qyHttpCopyBody__deps: ['$qyHttp'],
  qyHttpCopyBody: function (target) {
    if (qyHttp.current && qyHttp.current.body) HEAPU8.set(qyHttp.current.body, target);
    qyHttp.current = null;
  },
  qyHttpPending__deps: ['$qyHttp'],
  qyHttpPending: function () { return qyHttp.finished.length; },

  // Percent-encoding as RFC 3986 asks: everything but the unreserved characters.
  qyPercentEncode: function (text, out, outSize) {
    var encoded = encodeURIComponent(UTF8ToString(text)).replace(/[!'()*]/g, function (c) {
      return '%' + c.charCodeAt(0).toString(16).toUpperCase();
    });
    var needed = lengthBytesUTF8(encoded) + 1;
    if (needed > outSize) return -needed;
    stringToUTF8(encoded, out, outSize);
    return needed - 1;
  },

  // ---- The credentials: page.js opened them before main (decrypted with a WebCrypto key that
  // cannot leave the browser); writes are sealed and stored again in the background.
  qyCredentialsRead: function () {
    var page = Module.quillabyPage;
    var plain = page ? page.credentials() : null;
    if (!plain) return 0;
    var size = lengthBytesUTF8(plain) + 1;
    var copy = _malloc(size);
    stringToUTF8(plain, copy, size);
    return copy;
  },
  qyCredentialsWrite: function (plain) {
    var page = Module.quillabyPage;
    return page && page.setCredentials(plain ? UTF8ToString(plain) : null) ? 1 : 0;
  },

  // ---- The film: one <video> element over the canvas, the stage's hardware video plane.
  qyVideoPlay: function (path) {
    var page = Module.quillabyPage;
    return page ? page.video.play(UTF8ToString(path)) : 0;
  },
  qyVideoCommand: function (id, command) {
    var page = Module.quillabyPage;
    if (page) page.video.command(id, command);
  },
  // State of stream id: 0 loading or paused, 1 playing, 2 ended, 3 failed; position in ms.
  qyVideoState: function (id, positionMs) {
    var page = Module.quillabyPage;
    if (!page) return 3;
    var state = page.video.state(id);
    HEAP32[positionMs >> 2] = state.positionMs;
    return state.code;
  },
  qyVideoShow: function (id, x, y, width, height, stageWidth, stageHeight) {
    var page = Module.quillabyPage;
    if (page) page.video.show(id, x, y, width, height, stageWidth, stageHeight);
  },
  qyVideoFramesShown: function (id) {
    var page = Module.quillabyPage;
    return page ? page.video.framesShown(id) : 0;
  }
});
