// The one client of the program's functions. Every page imports call():
//   import { call } from './js/quillory.js';
//   const companies = await call('get_companies');
// The session token arrives once in the start URL (?token=...); it is kept
// for this window only and sent with every call.

const TOKEN_KEY = 'quillory.token';

function sessionToken() {
  const params = new URLSearchParams(window.location.search);
  const fromUrl = params.get('token');
  if (fromUrl) {
    sessionStorage.setItem(TOKEN_KEY, fromUrl);
    // Keep the token out of the address bar, history and bookmarks.
    params.delete('token');
    const rest = params.toString();
    history.replaceState(null, '', window.location.pathname + (rest ? '?' + rest : '') + window.location.hash);
    return fromUrl;
  }
  return sessionStorage.getItem(TOKEN_KEY) || '';
}

const token = sessionToken();

async function post(path, body) {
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
export function call(name, ...args) {
  return post('/api/' + encodeURIComponent(name), args);
}

// Tells the program that this page is still open. Pages opened in an
// ordinary browser keep the program alive this way.
export function heartbeat() {
  return post('/bridge/heartbeat', {});
}

heartbeat().catch(() => {});
setInterval(() => heartbeat().catch(() => {}), 5000);
