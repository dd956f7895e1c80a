// The page side of the host's IPC, injected at document start into the app's pages.
// Calls go out through a script message handler; answers, channel messages and events come
// back in order through deliver().
(function () {
  if (window.__HYM_IPC__) return;
  var nextId = 1;
  var callbacks = new Map();
  var listeners = new Map();
  var config = __HYM_CONFIG__;

  function bytesToBase64(bytes) {
    var out = "";
    for (var i = 0; i < bytes.length; i += 0x8000)
      out += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(out);
  }
  function base64ToBytes(text) {
    var bin = atob(text);
    var out = new Uint8Array(bin.length);
    for (var i = 0; i < bin.length; i++) out[i] = bin.charCodeAt(i);
    return out;
  }
  function decode(value) {
    if (value && typeof value === "object" && typeof value.__hym_bytes__ === "string")
      return base64ToBytes(value.__hym_bytes__);
    return value;
  }
  // The native side answers each call as the reply to its message: {ok, v} as JSON text.
  // Failures travel inside that answer, not as WebKit's error reply, because WebKit rejects
  // those with an Error object of its own and a failed call must reject with the host's message
  // itself; the one promise step that unwraps the answer costs WebKit an extra turn of its loop.
  function invoke(cmd, args, options) {
    args = args === undefined ? {} : args;
    options = options || {};
    if (options.body !== undefined || options.binary) return invokeBinary(cmd, args, options);
    var text;
    try {
      text = JSON.stringify({ cmd: cmd, args: args });
    } catch (e) {
      return Promise.reject(String(e && e.message ? e.message : e));
    }
    return window.webkit.messageHandlers.hym.postMessage(text).then(function (reply) {
      var answer = JSON.parse(reply);
      if (answer.ok) return decode(answer.v);
      throw answer.v;
    });
  }

  // Large binary bodies travel as raw bytes, never as JSON arrays, over the host's loopback
  // server, which WebKit moves much faster than a custom scheme.
  function invokeBinary(cmd, args, options) {
    var body = options.body;
    if (body instanceof ArrayBuffer) body = new Uint8Array(body);
    return fetch(config.assetBase + "/__ipc__/" + encodeURIComponent(cmd), {
      method: "POST",
      headers: { "X-Hym-Args": encodeURIComponent(JSON.stringify(args)), "X-Hym-Token": config.ipcToken },
      body: body === undefined ? null : body,
    }).then(function (res) {
      var type = res.headers.get("Content-Type") || "";
      if (!res.ok)
        return res.text().then(function (t) {
          throw JSON.parse(t);
        });
      if (type.indexOf("application/octet-stream") === 0)
        return res.arrayBuffer().then(function (b) {
          return new Uint8Array(b);
        });
      return res.text().then(function (t) {
        return decode(JSON.parse(t));
      });
    });
  }

  function transformCallback(fn, once) {
    var id = nextId++;
    callbacks.set(id, { fn: fn, once: !!once });
    return id;
  }
  function unregisterCallback(id) {
    callbacks.delete(id);
  }

  function addListener(event, handler) {
    var set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    set.add(handler);
  }
  function removeListener(event, handler) {
    var set = listeners.get(event);
    if (set) set.delete(handler);
  }

  function deliver(batch) {
    for (var i = 0; i < batch.length; i++) {
      var m = batch[i];
      try {
        if (m.k === "c") {
          var cb = callbacks.get(m.ch);
          if (cb) {
            if (cb.once) callbacks.delete(m.ch);
            cb.fn(decode(m.v));
          }
        } else if (m.k === "e") {
          var set = listeners.get(m.ev);
          if (set)
            Array.from(set).forEach(function (h) {
              h({ event: m.ev, id: m.hid || 0, payload: m.v });
            });
        }
      } catch (e) {
        console.error("[ipc] handler failed", e);
      }
    }
  }

  Object.defineProperty(window, "__HYM_IPC__", {
    value: Object.freeze({
      invoke: invoke,
      transformCallback: transformCallback,
      unregisterCallback: unregisterCallback,
      addListener: addListener,
      removeListener: removeListener,
      deliver: deliver,
      config: config,
      bytesToBase64: bytesToBase64,
    }),
    writable: false,
    configurable: false,
  });
})();
