"use strict";
// Served over http(s), the page installs its service worker (sw.js), which
// keeps it for use offline. A newer build, once its worker has cached it,
// takes over at once while nothing has been played yet (the page reloads
// into it); after a run, the user is offered the reload instead, so that
// the run's screen is not lost. From file:// nothing of this runs.
(() => {
  if (location.protocol === "file:" || !("serviceWorker" in navigator)) return;
  const hadWorker = navigator.serviceWorker.controller !== null;
  const note = document.getElementById("update");

  function takeOver(worker) {
    if (!document.body.dataset.phase) {
      worker.postMessage("take over");
      return;
    }
    note.hidden = false;
    note.querySelector("button").addEventListener("click", () => worker.postMessage("take over"), { once: true });
  }

  // Only an update, not the first worker, reloads the page.
  navigator.serviceWorker.addEventListener("controllerchange", () => {
    if (hadWorker) location.reload();
  });

  window.addEventListener("load", () => {
    navigator.serviceWorker.register("sw.js").then((registration) => {
      if (registration.waiting && hadWorker) takeOver(registration.waiting);
      registration.addEventListener("updatefound", () => {
        const worker = registration.installing;
        worker.addEventListener("statechange", () => {
          if (worker.state === "installed" && hadWorker) takeOver(worker);
        });
      });
    }, (error) => console.warn(`The page cannot be kept for offline use: ${error.message}`));
  });
})();
