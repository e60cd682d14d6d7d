// SPDX-License-Identifier: MIT
#include "render/RestWatch.h"

#include <QRandomGenerator>

namespace {

// The script, with the word, the horizon, the frame and the hold as its arguments. Everything the
// page can reach is a wrapper that calls the engine's own function and only counts; the counts
// live in the closure. Each wrapper calls end() before the page's own callback, so what the
// callback starts is counted before anything looks at the counts.
constexpr char kScript[] = R"js(
(function (word, horizon, frame, hold) {
  'use strict';
  const w = window;
  const say = console.log.bind(console);
  const later = w.setTimeout.bind(w);
  const now = performance.now.bind(performance);
  let pending = 0;
  let lastChange = now();
  let loaded = false;
  let check = 0;

  function look() {
    check = 0;
    if (!loaded || pending > 0)
      return;
    const quiet = now() - lastChange;
    if (quiet < frame) {
      check = later(look, frame - quiet);
      return;
    }
    say(word);
  }
  function changed() {
    lastChange = now();
    if (!check && loaded && pending === 0)
      check = later(look, frame);
  }
  function begin() { ++pending; lastChange = now(); }
  function end() { if (pending > 0) --pending; changed(); }
  // After the page's own reactions to a promise (they are microtasks, this is a task).
  function endSoon() { later(end, 0); }
  function callable(handler) {
    return typeof handler === 'function' ? handler : function () { (0, eval)(String(handler)); };
  }

  const timers = new Set();
  const setTimeout0 = w.setTimeout, setInterval0 = w.setInterval;
  const clearTimeout0 = w.clearTimeout, clearInterval0 = w.clearInterval;
  w.setTimeout = function setTimeout(handler, delay, ...args) {
    if ((Number(delay) || 0) > horizon)
      return setTimeout0.call(w, handler, delay, ...args);
    const run = callable(handler);
    const id = setTimeout0.call(w, function () {
      if (timers.delete(id))
        end();
      return run.apply(this, args);
    }, delay);
    timers.add(id);
    begin();
    return id;
  };
  // An interval holds the page while it runs; PageLoad stops waiting for it in the end.
  w.setInterval = function setInterval(handler, delay, ...args) {
    if ((Number(delay) || 0) > horizon)
      return setInterval0.call(w, handler, delay, ...args);
    const run = callable(handler);
    const id = setInterval0.call(w, function () {
      changed();
      return run.apply(this, args);
    }, delay);
    timers.add(id);
    begin();
    return id;
  };
  // Either clears either kind, as in every browser.
  function cleared(id) { if (timers.delete(id)) end(); }
  w.clearTimeout = function clearTimeout(id) { cleared(id); return clearTimeout0.call(w, id); };
  w.clearInterval = function clearInterval(id) { cleared(id); return clearInterval0.call(w, id); };

  // A page shown nowhere gets no frames from the engine; until `hold` after the load, a timer
  // draws them instead, each frame's callbacks together with one time, as the engine would.
  // After that an animation is left to the engine, and stands still as before.
  const frames = new Map();
  const requestFrame0 = w.requestAnimationFrame, cancelFrame0 = w.cancelAnimationFrame;
  let loadedAt = -1;
  let frameTimer = 0;
  function drawFrame() {
    frameTimer = 0;
    const time = now();
    const due = Array.from(frames);
    frames.clear();
    for (const [id] of due) {
      cancelFrame0.call(w, id);
      end();
    }
    for (const [, callback] of due) {
      try {
        callback(time);
      } catch (error) {
        later(function () { throw error; }, 0);
      }
    }
  }
  function frameSoon() {
    if (!frameTimer && frames.size > 0 && (loadedAt < 0 || now() - loadedAt < hold))
      frameTimer = later(drawFrame, frame);
  }
  w.requestAnimationFrame = function requestAnimationFrame(callback) {
    if (typeof callback !== 'function')
      return requestFrame0.call(w, callback);
    const id = requestFrame0.call(w, function (time) {
      if (frames.delete(id)) {
        end();
        callback(time);
      }
    });
    frames.set(id, callback);
    begin();
    frameSoon();
    return id;
  };
  w.cancelAnimationFrame = function cancelAnimationFrame(id) {
    if (frames.delete(id))
      end();
    return cancelFrame0.call(w, id);
  };

  const then = Promise.prototype.then;
  function counted(original) {
    return function (...args) {
      begin();
      let promise;
      try {
        promise = original.apply(this, args);
      } catch (error) {
        endSoon();
        throw error;
      }
      then.call(promise, endSoon, endSoon);
      return promise;
    };
  }
  if (typeof w.fetch === 'function')
    w.fetch = counted(w.fetch);
  if (w.Response)
    for (const name of ['text', 'json', 'arrayBuffer', 'blob', 'formData'])
      if (typeof Response.prototype[name] === 'function')
        Response.prototype[name] = counted(Response.prototype[name]);
  if (w.XMLHttpRequest) {
    const send0 = XMLHttpRequest.prototype.send;
    XMLHttpRequest.prototype.send = function send(...args) {
      begin();
      this.addEventListener('loadend', endSoon, {once: true});
      try {
        return send0.apply(this, args);
      } catch (error) {
        this.removeEventListener('loadend', endSoon);
        endSoon();
        throw error;
      }
    };
  }

  // A script that the page makes and adds once the document is complete (the load waits for the
  // ones before) runs once it has come.
  const made = new WeakSet();
  const createElement0 = Document.prototype.createElement;
  Document.prototype.createElement = function createElement(...args) {
    const element = createElement0.apply(this, args);
    if (element instanceof HTMLScriptElement)
      made.add(element);
    return element;
  };
  function watchScript(node) {
    if (!made.has(node) || !node.src || node.noModule)
      return;
    made.delete(node);
    if (node.type && !/^(module|(text|application)\/(java|ecma)script)$/i.test(node.type))
      return;
    begin();
    const done = function () {
      node.removeEventListener('load', done);
      node.removeEventListener('error', done);
      endSoon();
    };
    node.addEventListener('load', done);
    node.addEventListener('error', done);
  }
  new MutationObserver(function (records) {
    if (document.readyState === 'complete')
      for (const record of records)
        for (const node of record.addedNodes)
          watchScript(node);
    changed();
  }).observe(document, {subtree: true, childList: true, attributes: true, characterData: true});

  // After every handler of the load event: what they start is counted by then.
  w.addEventListener('load', function () {
    later(function () {
      loaded = true;
      loadedAt = now();
      look();
    }, 0);
  });
})
)js";

} // namespace

// Draws two 64-bit numbers and writes them as 32 hex digits behind a fixed prefix. script() hands
// the word to the page script, which says it through console.log, and RenderPage listens for it
// there. A word belongs to one load: if two loads shared one, a late message from the old document
// would count as the new one's rest.
QString RestWatch::newWord()
{
    // The system generator draws on the operating system or the hardware, not on a seeded
    // sequence, so words seen earlier do not let a page work out the next one. The object is
    // shared by the whole process and only borrowed here; it must not be deleted.
    QRandomGenerator *random = QRandomGenerator::system();
    // Each number is padded with zeros to 16 digits, so 0x2a becomes 000000000000002a. The fixed
    // width keeps pairs apart: unpadded, 0x1 with 0x23 and 0x12 with 0x3 would both read 123. The
    // result holds only lower-case letters, digits and hyphens, which script() relies on when it
    // puts the word between quotes without escaping it.
    return QStringLiteral("morvane-rest-%1%2")
        .arg(random->generate64(), 16, 16, QLatin1Char('0'))
        .arg(random->generate64(), 16, 16, QLatin1Char('0'));
}

// The script has to run before the page's own scripts: it keeps the engine's console.log,
// setTimeout and clock for itself, then wraps what it counts. With the load over and nothing
// pending, it says the word once the last change is kFrameMs old. A change at 95 ms and a look at
// 100 ms give 5 ms of quiet, so it looks again 11 ms later. A later change starts the check anew,
// so one document can say its word more than once.
QString RestWatch::script(const QString &word, int holdMs)
{
    // kScript is a function expression in parentheses, and the tail appended here calls it, ending
    // in ('morvane-rest-...', 1000, 16, holdMs). The values go in by position, so their order must
    // stay that of word, horizon, frame and hold. The arg() calls bind to the tail alone, so a
    // percent sign in the script body is not taken for a placeholder. The word itself must hold no
    // quote, backslash, line break or percent sign.
    return QString::fromUtf8(kScript).trimmed()
           + QStringLiteral("('%1', %2, %3, %4);")
                 .arg(word)
                 .arg(kTimerHorizonMs)
                 .arg(kFrameMs)
                 .arg(holdMs);
}
