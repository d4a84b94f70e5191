"use strict";
// The page's service worker: it keeps one build's files so that a visit with
// no network still starts the program, and it never stands between a visitor
// and a newer build. Every answer comes from the server while there is one,
// asked so that the browser revalidates its own copy (a host that sends only
// Last-Modified gets If-Modified-Since and answers 304 or the new file); the
// kept files answer only when the server cannot be reached.
//
// The build writes its stamp (a hash of its files) and each file's SHA-256
// below. The kept set is named by the stamp and filled only when every file
// that came is the one this build made: a server that changed while this
// worker installed gives no set at all rather than a mixed one, and the next
// visit tries again. Once this worker is active, every older set goes.

var build = "@VEMTOR_BUILD_STAMP@";
var keptSet = "vemtor-" + build;
// The build's own files, each with its SHA-256.
var buildFiles = {@VEMTOR_BUILD_FILES@};
// Files beside the page that a person may change on the server (the shader
// pair) and that go with any build: kept as they last came.
var dataFiles = ["vertex.glsl", "frag.glsl"];
// The page's documents whose files came from the kept set: their other files
// come from it too, so that a page never runs one build's vemtor.js with
// another's vemtor.wasm.
var pagesOffline = new Set();

// A request made anew, whatever the browser holds: it asks the server, and a
// copy of the browser's is used only when the server says it is still the
// file (304). A page's own request keeps who made it.
function fresh(request) {
  var init = {cache: "no-cache"};
  if (request instanceof Request)
    init.referrer = request.referrer;
  return fetch(new Request(request, init));
}

function hexOf(buffer) {
  return Array.prototype.map.call(new Uint8Array(buffer), function (byte) {
    return (byte < 16 ? "0" : "") + byte.toString(16);
  }).join("");
}

// The response, once its bytes are known to be this build's file.
function ofThisBuild(name, response) {
  if (!response.ok)
    throw new Error(name + ": " + response.status);
  return response.clone().arrayBuffer()
    .then(function (bytes) { return crypto.subtle.digest("SHA-256", bytes); })
    .then(function (digest) {
      if (hexOf(digest) !== buildFiles[name])
        throw new Error(name + " on the server is not of build " + build);
      return response;
    });
}

// The response with all of its body, as a response of its own. An engine
// may end a body that the network cut short as if it were whole (WebKitGTK
// does): a copy kept of that would be a shader file cut short, which no
// later visit with no network could draw. So its bytes are counted against
// the length the server sent, where they are the bytes it sent (no
// Content-Encoding: a compressed body cut short fails as it is decoded).
function whole(name, response) {
  return response.arrayBuffer().then(function (bytes) {
    var length = response.headers.get("Content-Length");
    var encoding = response.headers.get("Content-Encoding");
    if (length !== null && (encoding === null || encoding === "identity") &&
        Number(length) !== bytes.byteLength)
      throw new Error(name + ": " + bytes.byteLength + " of " + length + " bytes came");
    return new Response(bytes, {
      status: response.status,
      statusText: response.statusText,
      headers: response.headers
    });
  });
}

// A shader file's copy in place of the one kept before, once it has come
// whole; one that did not leaves the one before.
function keepData(cache, name, response) {
  return whole(name, response).then(function (copy) {
    return cache.put(name, copy);
  }, function () { return undefined; });
}

function keep(cache, name) {
  var answer = fresh(name);
  // A shader file that the server lacks is left out, as the page leaves it.
  if (dataFiles.indexOf(name) >= 0)
    return answer.then(function (response) {
      return response.ok ? keepData(cache, name, response) : undefined;
    }, function () { return undefined; });
  return answer.then(function (response) { return ofThisBuild(name, response); })
    .then(function (response) { return cache.put(name, response); });
}

self.addEventListener("install", function (event) {
  event.waitUntil(caches.open(keptSet).then(function (cache) {
    var names = Object.keys(buildFiles).concat(dataFiles);
    return Promise.all(names.map(function (name) { return keep(cache, name); }))
      .catch(function (error) {
        return caches.delete(keptSet).then(function () { throw error; });
      });
  }).then(function () { return self.skipWaiting(); }));
});

self.addEventListener("activate", function (event) {
  event.waitUntil(caches.keys().then(function (names) {
    return Promise.all(names.filter(function (name) {
      return name.indexOf("vemtor-") === 0 && name !== keptSet;
    }).map(function (name) { return caches.delete(name); }));
  }));
});

function kept(name) {
  return caches.open(keptSet).then(function (cache) { return cache.match(name); });
}

// The document: from the server, or the kept one when there is none.
function page(event) {
  return fresh(event.request.url).catch(function (unreachable) {
    return kept("index.html").then(function (response) {
      if (response === undefined)
        throw unreachable;
      pagesOffline.add(event.resultingClientId);
      return response;
    });
  });
}

// A file of the page's: from where its document came. A shader file that
// comes is kept in place of the one before; one that does not may come from
// the kept set, as any build reads it.
function file(event, name) {
  if (pagesOffline.has(event.clientId))
    return kept(name).then(function (response) { return response || fresh(event.request); });
  return fresh(event.request).then(function (response) {
    if (response.ok && dataFiles.indexOf(name) >= 0) {
      var copy = response.clone();
      event.waitUntil(caches.open(keptSet).then(function (cache) {
        return keepData(cache, name, copy);
      }));
    }
    return response;
  }, function (unreachable) {
    if (dataFiles.indexOf(name) < 0)
      throw unreachable;
    return kept(name).then(function (response) {
      if (response === undefined)
        throw unreachable;
      return response;
    });
  });
}

self.addEventListener("fetch", function (event) {
  var url = new URL(event.request.url);
  var scope = new URL(self.registration.scope);
  if (event.request.method !== "GET" || url.origin !== scope.origin ||
      url.pathname.indexOf(scope.pathname) !== 0)
    return;
  var name = url.pathname.substring(scope.pathname.length);
  if (event.request.mode === "navigate") {
    if (name === "" || name === "index.html")
      event.respondWith(page(event));
  } else if (buildFiles.hasOwnProperty(name) || dataFiles.indexOf(name) >= 0) {
    event.respondWith(file(event, name));
  }
});
