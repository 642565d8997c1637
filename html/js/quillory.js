// The one client of the program's functions. Every page imports call():
//   import { call } from './js/quillory.js';
//   const companies = await call('get_companies');
// The start URL carries a one-time launch code (?launch=...), never the
// session token itself: the page trades the code once for the token, keeps
// the token for this window only and sends it with every call.

const TOKEN_KEY = 'quillory.token';

async function sessionToken() {
  const params = new URLSearchParams(window.location.search);
  const code = params.get('launch');
  if (code) {
    // A used code is worth nothing; keep it out of the address bar,
    // history and bookmarks all the same.
    params.delete('launch');
    const rest = params.toString();
    history.replaceState(null, '', window.location.pathname + (rest ? '?' + rest : '') + window.location.hash);
    try {
      const response = await fetch('/bridge/launch', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ code }),
        cache: 'no-store',
      });
      if (response.ok) {
        const { token } = await response.json();
        sessionStorage.setItem(TOKEN_KEY, token);
        return token;
      }
    } catch (e) {
      // No token then: calls are refused with the program's own message.
    }
  }
  return sessionStorage.getItem(TOKEN_KEY) || '';
}

const tokenReady = sessionToken();

// Whether this window holds a session key at all. A page opened by hand
// (a bookmark, a copied address) has none and can only explain how to
// open the program properly.
export async function hasSession() {
  return (await tokenReady) !== '';
}

// Calls in flight, for the busy indicator of the pages. Listeners hear the
// number of pending calls whenever it changes.
let pending = 0;
const busyListeners = new Set();
export function onBusyChange(listener) {
  busyListeners.add(listener);
  return () => busyListeners.delete(listener);
}
function setPending(delta) {
  pending += delta;
  for (const listener of busyListeners) listener(pending);
}

// Whether the program answers: true after any answer, false once a request
// found nobody listening (the program closed or crashed), null before the
// first request. A program that answers but refuses this window's session
// (it was started again, with a new key) counts as no connection too, with
// its own words as `reason`. Listeners hear every change: (up, reason).
let connected = null;
let refusal = '';
const connectionListeners = new Set();
export function onConnectionChange(listener) {
  connectionListeners.add(listener);
  if (connected !== null) listener(connected, refusal);
  return () => connectionListeners.delete(listener);
}
function setConnected(value, reason = '') {
  if (connected === value && refusal === reason) return;
  connected = value;
  refusal = reason;
  for (const listener of connectionListeners) listener(value, reason);
}

// What the user reads when the program does not answer: the browser's own
// words ("Failed to fetch") say nothing to an accountant.
export const NOT_ANSWERING = 'Программа Quillory не отвечает: похоже, она закрыта или завершилась с ошибкой. '
  + 'Запустите Quillory снова — она откроет новое окно, а это можно закрыть. Введённое здесь и не сохранённое не сохранится.';

// An error of a call that never reached the program.
export class NotAnswering extends Error {
  constructor() {
    super(NOT_ANSWERING);
    this.notAnswering = true;
  }
}

async function post(path, body, timeoutMs = 0) {
  const token = await tokenReady;
  let response;
  const abort = timeoutMs ? new AbortController() : null;
  const timer = abort ? setTimeout(() => abort.abort(), timeoutMs) : null;
  try {
    response = await fetch(path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quillory-Token': token },
      body: JSON.stringify(body),
      cache: 'no-store',
      signal: abort ? abort.signal : undefined,
    });
  } catch (e) {
    setConnected(false);
    throw new NotAnswering();
  } finally {
    clearTimeout(timer);
  }
  let payload = null;
  try {
    payload = await response.json();
  } catch (e) {
    payload = null;
  }
  if (!response.ok) {
    const message = payload && payload.error ? payload.error : 'Ошибка связи с программой (' + response.status + ')';
    if (response.status === 401 || response.status === 403) setConnected(false, message);
    else setConnected(true);
    throw new Error(message);
  }
  setConnected(true);
  return payload;
}

// Calls an exposed function with positional arguments; resolves to its
// result. Rejects only when the call itself could not be made.
export async function call(name, ...args) {
  setPending(1);
  try {
    return await post('/api/' + encodeURIComponent(name), args);
  } finally {
    setPending(-1);
  }
}

// Tells the program that this page is still open. Pages opened in an
// ordinary browser keep the program alive this way. Every two seconds, so
// that the side bar says within moments that the program went away; a
// program that hangs counts as gone after eight seconds of silence (a
// busy one still answers the heartbeat at once: it has its own thread).
export function heartbeat() {
  return post('/bridge/heartbeat', {}, 8000);
}

heartbeat().catch(() => {});
setInterval(() => heartbeat().catch(() => {}), 2000);
