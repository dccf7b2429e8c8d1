// The web build's service worker. It keeps the game (the page, the code, the asset packages the
// page loaded, the manifest and icons) so that the game starts and plays with no network, and it
// keeps score submissions that cannot reach the service until they can.
//
// - The page is asked of the network first (so a new build arrives at once) and falls back to
//   the kept copy. Files with a content hash in their name never change: kept, answered from the
//   cache. Other files: network first, the cache when there is no network.
// - Never kept: the score service's answers, the film (streamed with ranges), other origins.
// - A submission the network or the service (5xx) does not take is kept, its form encrypted
//   with a non-extractable AES-GCM key in IndexedDB, and sent in order when the network is back:
//   on Background Sync where the browser has it, when the page says it is online again, and
//   with every later request the page makes. The game gets 202 ("kept") for a submission kept
//   without an answer; a 4xx of the service is the service's word and drops nothing it kept.
// - Updates: the page registers sw.js?v=BUILD; a new build is a new worker that takes over at
//   once and deletes the caches of the builds before it.
"use strict";

const version = new URL(self.location.href).searchParams.get("v") || "0";
const cachePrefix = "quillaby-game-";
const gameCache = cachePrefix + version;
const syncTag = "quillaby-submissions";
const scope = new URL(self.registration.scope);
const serviceRoutes = new Set(["zindleSub.php", "zindleGet.php", "external.php", "Icon-114x114.png", "place", "records"]);
const contentHashed = /\.[0-9a-f]{8,}\./;
const film = /\.(mp4|webm|m4v|mov)$/;
const networkWait = 5000;   // ms a request may take before the kept copy answers instead

// The name below the site address, or null for anything else.
function nameOf(url) {
  if (url.origin !== scope.origin || !url.pathname.startsWith(scope.pathname)) return null;
  return url.pathname.slice(scope.pathname.length);
}

function keepable(url) {
  const name = nameOf(url);
  return name !== null && !serviceRoutes.has(name) && !film.test(name) && !name.endsWith("sw.js") && url.search === "";
}

async function fetchWithin(request, ms) {
  const stop = new AbortController();
  const timer = setTimeout(() => stop.abort(), ms);
  try {
    return await fetch(request, {signal: stop.signal});
  } finally {
    clearTimeout(timer);
  }
}

function worthKeeping(response) {
  return response.status === 200 && response.type === "basic" &&
         !(response.headers.get("Cache-Control") || "").includes("no-store");
}

async function keep(cache, url) {
  if (await cache.match(url, {ignoreVary: true})) return;
  try {
    const response = await fetch(url);
    if (worthKeeping(response)) await cache.put(url, response);
  } catch (error) {
    // Offline now: it is kept when the page asks for it next.
  }
}

// What every phone needs of the page's files: its own references (script, link and icon
// addresses) and, of the build's list (window.quillabyFiles), the code, the module and the shared
// package. A density's package is kept when the page loads it: a phone downloads only its own.
function referencesOf(pageText) {
  const found = new Set();
  const add = (name) => {
    if (typeof name !== "string") return;
    const url = new URL(name, scope);
    if (keepable(url)) found.add(url.href);
  };
  for (const match of pageText.matchAll(/(?:src|href)\s*=\s*["']([^"'#?]+)["']/g)) add(match[1]);
  const listed = /window\.quillabyFiles\s*=\s*(\{.*?\});\s*<\/script>/s.exec(pageText);
  if (listed) {
    try {
      const files = JSON.parse(listed[1]);
      const located = files.located || {};
      [files.game, files.shared, located["quillaby.wasm"], located["assets-shared.data"]].forEach(add);
    } catch (error) {
      // A page without a readable list: its files are kept as it loads them.
    }
  }
  return [...found];
}

self.addEventListener("install", (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(gameCache);
    try {
      const page = await fetch(new Request(scope.href, {cache: "no-cache"}));
      if (worthKeeping(page)) {
        await cache.put(scope.href, page.clone());
        const text = await page.text();
        await Promise.all(["manifest.webmanifest", "icons/quillaby192.png", "icons/quillaby512.png"]
          .map((name) => new URL(name, scope).href).concat(referencesOf(text)).map((url) => keep(cache, url)));
      }
    } catch (error) {
      // Installed offline: the fetches below fill the cache once the network is there.
    }
    await self.skipWaiting();
  })());
});

self.addEventListener("activate", (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith(cachePrefix) && name !== gameCache) await caches.delete(name);
    await self.clients.claim();
    await flushSubmissions();
  })());
});

async function answerPage(request) {
  const cache = await caches.open(gameCache);
  try {
    const response = await fetchWithin(request, networkWait);
    if (worthKeeping(response)) {
      await cache.put(scope.href, response.clone());
      return response;
    }
    return (await cache.match(scope.href, {ignoreVary: true})) || response;   // a proxy's 502 while every service is down
  } catch (error) {
    const kept = await cache.match(scope.href, {ignoreVary: true});
    if (kept) return kept;
    throw error;
  }
}

async function answerFile(request, url) {
  const cache = await caches.open(gameCache);
  if (contentHashed.test(nameOf(url))) {
    const kept = await cache.match(request, {ignoreVary: true});
    if (kept) return kept;
  }
  try {
    const response = await fetchWithin(request, networkWait);
    if (worthKeeping(response)) await cache.put(request, response.clone());
    else if (response.status >= 500) return (await cache.match(request, {ignoreVary: true})) || response;
    return response;
  } catch (error) {
    const kept = await cache.match(request, {ignoreVary: true});
    if (kept) return kept;
    throw error;
  }
}

self.addEventListener("fetch", (event) => {
  const request = event.request;
  const url = new URL(request.url);
  const name = nameOf(url);
  if (name === null) return;   // other origins and paths: the network's, untouched
  event.waitUntil(flushSubmissions());
  if (request.method === "POST" && name === "zindleSub.php") {
    event.respondWith(submit(request));
    return;
  }
  if (request.method !== "GET" || request.headers.has("range")) return;
  if (request.mode === "navigate" && (name === "" || name === "index.html")) {
    event.respondWith(answerPage(request));
    return;
  }
  if (!keepable(url)) return;   // the score API, the film, addresses with a query
  event.respondWith(answerFile(request, url));
});

// Kept submissions -------------------------------------------------------------------------

function openOutbox() {
  return new Promise((resolve, reject) => {
    const opening = indexedDB.open("quillaby-outbox", 1);
    opening.onupgradeneeded = () => {
      opening.result.createObjectStore("submissions", {autoIncrement: true});
      opening.result.createObjectStore("keys");
    };
    opening.onsuccess = () => resolve(opening.result);
    opening.onerror = () => reject(opening.error);
  });
}

function inStore(db, storeName, mode, work) {
  return new Promise((resolve, reject) => {
    const transaction = db.transaction(storeName, mode);
    const request = work(transaction.objectStore(storeName));
    transaction.oncomplete = () => resolve(request ? request.result : undefined);
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error);
  });
}

// The outbox's key: made once, never extractable, so the form (which holds the sign-in token)
// is never at rest in the clear.
async function outboxKey(db) {
  const existing = await inStore(db, "keys", "readonly", (store) => store.get("outbox"));
  if (existing) return existing;
  const made = await crypto.subtle.generateKey({name: "AES-GCM", length: 256}, false, ["encrypt", "decrypt"]);
  await inStore(db, "keys", "readwrite", (store) => store.put(made, "outbox"));
  return made;
}

async function keepSubmission(url, form) {
  const db = await openOutbox();
  try {
    const key = await outboxKey(db);
    const iv = crypto.getRandomValues(new Uint8Array(12));
    const data = await crypto.subtle.encrypt({name: "AES-GCM", iv}, key, new TextEncoder().encode(form));
    await inStore(db, "submissions", "readwrite", (store) => store.add({url, iv, data}));
  } finally {
    db.close();
  }
  pending = true;
  if (self.registration.sync) self.registration.sync.register(syncTag).catch(() => {});
}

async function submit(request) {
  const form = await request.clone().text();
  try {
    const answer = await fetch(request);
    if (answer.status >= 500) await keepSubmission(request.url, form);
    return answer;
  } catch (error) {
    await keepSubmission(request.url, form);
    return new Response("kept; sent when the network is back\n",
                        {status: 202, headers: {"Content-Type": "text/plain; charset=utf-8"}});
  }
}

let pending = null;        // null: not yet looked; false: the outbox is empty
let flushing = null;

// Sends the kept submissions oldest first; stops at the first that cannot reach the service.
function flushSubmissions() {
  if (pending === false) return Promise.resolve();
  if (!flushing) {
    flushing = (async () => {
      const db = await openOutbox();
      try {
        const key = await outboxKey(db);
        for (;;) {
          const entry = await new Promise((resolve, reject) => {
            const transaction = db.transaction("submissions", "readonly");
            const cursor = transaction.objectStore("submissions").openCursor();
            cursor.onsuccess = () => resolve(cursor.result ? {id: cursor.result.key, value: cursor.result.value} : null);
            cursor.onerror = () => reject(cursor.error);
          });
          if (!entry) {
            pending = false;
            return;
          }
          const form = new TextDecoder().decode(
            await crypto.subtle.decrypt({name: "AES-GCM", iv: entry.value.iv}, key, entry.value.data));
          const answer = await fetch(entry.value.url, {
            method: "POST", body: form, headers: {"Content-Type": "application/x-www-form-urlencoded"}});
          if (answer.status >= 500) throw new Error("the service cannot take it yet: " + answer.status);
          // Taken, or refused for good (a 4xx does not change by sending it again).
          await inStore(db, "submissions", "readwrite", (store) => store.delete(entry.id));
        }
      } finally {
        db.close();
      }
    })().catch(() => {}).finally(() => { flushing = null; });
  }
  return flushing;
}

self.addEventListener("sync", (event) => {
  if (event.tag === syncTag) event.waitUntil(flushSubmissions().then(() => {
    if (pending !== false) throw new Error("kept submissions remain");   // the browser tries again later
  }));
});

self.addEventListener("message", (event) => {
  const message = event.data || {};
  if (message.type === "keep" && Array.isArray(message.urls)) {
    event.waitUntil(caches.open(gameCache).then((cache) => Promise.all(message.urls
      .map((address) => new URL(address, scope)).filter(keepable).map((url) => keep(cache, url.href)))));
  } else if (message.type === "online") {
    event.waitUntil(flushSubmissions());
  } else if (message.type === "pending") {
    // For tests and the page: how many submissions wait.
    event.waitUntil(openOutbox().then(async (db) => {
      const count = await inStore(db, "submissions", "readonly", (store) => store.count());
      db.close();
      event.source.postMessage({type: "pending", count});
    }));
  }
});
