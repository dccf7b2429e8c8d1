// Registers the service worker (sw.js) for the site address the page lies at, named after the
// build (the content hash of the game's code), and hands it the files the page loaded before it
// took over, so that the first visit is enough to play offline later. Tells it when the network
// is back, so that the submissions it kept go out at once.
(function () {
  "use strict";
  if (!("serviceWorker" in navigator)) return;
  const base = new URL("./", document.baseURI);
  const listed = window.quillabyFiles && window.quillabyFiles.game;
  const code = document.querySelector('script[src*="quillaby."]');
  const hash = /quillaby\.([0-9a-f]{8,})\./.exec(listed || (code && code.getAttribute("src")) || "");
  const build = hash ? hash[1] : "0";

  function tell(message) {
    navigator.serviceWorker.ready.then((registration) => {
      if (registration.active) registration.active.postMessage(message);
    });
  }
  function handLoaded() {
    tell({type: "keep", urls: performance.getEntriesByType("resource").map((entry) => entry.name)});
  }

  navigator.serviceWorker.register(new URL("sw.js?v=" + build, base).href, {scope: base.pathname})
    .then(() => {
      handLoaded();
      // The density package may still be on its way: hand the list again when the page is whole.
      if (document.readyState === "complete") setTimeout(handLoaded, 3000);
      else addEventListener("load", () => setTimeout(handLoaded, 1000));
    })
    .catch((error) => console.warn("service worker: " + error));
  addEventListener("online", () => tell({type: "online"}));
  tell({type: "online"});
})();
