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

async function post(path, body) {
  const token = await tokenReady;
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Quillory-Token': token },
    body: JSON.stringify(body),
    cache: 'no-store',
  });
  let payload = null;
  try {
    payload = await response.json();
  } catch (e) {
    payload = null;
  }
  if (!response.ok) {
    const message = payload && payload.error ? payload.error : 'Ошибка связи с программой (' + response.status + ')';
    throw new Error(message);
  }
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
// ordinary browser keep the program alive this way.
export function heartbeat() {
  return post('/bridge/heartbeat', {});
}

heartbeat().catch(() => {});
setInterval(() => heartbeat().catch(() => {}), 5000);
