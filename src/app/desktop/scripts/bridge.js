// The page's way to the native side, placed before the page's own scripts:
//   window.tovira.invoke(name, args) -> Promise of the command's JSON result;
//     a refusal rejects with an Error whose message is the error text and
//     whose `code` is the failure's stable code ("connect_timeout").
//   window.tovira.listen(event, handler) -> function that stops listening;
//     handler receives {event, payload}.
// Calls and replies cross as JSON text and are parsed here, so nothing the
// native side sends is ever run as script.
(() => {
  'use strict';
  // Put here by the program as it places this script: it marks a message as
  // coming from this script in the page's top frame. Every other frame of the
  // window can post on the channel too, but does not know the key.
  const key = '@BRIDGE_KEY@';
  const channel = window.webkit.messageHandlers.tovira;
  const post = channel.postMessage.bind(channel);
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const listeners = new Map();

  function textOf(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }

  function failure(text, code) {
    const error = new Error(text);
    error.code = code;
    return error;
  }

  function invoke(name, args) {
    let message;
    try {
      message = stringify([String(name), args === undefined || args === null ? {} : args]);
    } catch (error) {
      return Promise.reject(failure(textOf(error), 'bad_call'));
    }
    return post(key + message).then(
      (text) => {
        const reply = parse(text);
        if (reply.ok) return reply.result;
        throw failure(reply.error, reply.code);
      },
      (error) => {
        throw failure(textOf(error), 'internal_error');
      },
    );
  }

  function listen(event, handler) {
    if (typeof handler !== 'function') throw new TypeError('listen needs a handler function');
    const name = String(event);
    // A wrapper per call, so listening twice with one handler needs two stops.
    const entry = (message) => handler(message);
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(entry);
    return () => {
      const set = listeners.get(name);
      if (set) set.delete(entry);
    };
  }

  // One batch of events from the native side: a JSON array of {event, payload}.
  // A handler that throws is reported and does not keep the others from
  // hearing the rest of the batch.
  function deliver(batch) {
    for (const { event, payload } of parse(batch)) {
      const set = listeners.get(event);
      if (!set) continue;
      for (const entry of [...set]) {
        try {
          entry({ event, payload });
        } catch (error) {
          setTimeout(() => {
            throw error;
          });
        }
      }
    }
  }

  Object.defineProperty(window, 'tovira', { value: Object.freeze({ invoke, listen }), enumerable: true });
  Object.defineProperty(window, '__toviraDeliver', { value: deliver });
})();
