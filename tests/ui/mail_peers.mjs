// Dovecot and a recording aiosmtpd for the page tests, started by the
// mail_peers program that the C++ mail tests' servers are built into, so
// both kinds of tests run the same configuration.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

// Starts both servers for one login; resolves once they accept connections.
// The answer: ports, `caFile` (both throwaway CAs, for SSL_CERT_FILE),
// `addMessage(name, text)` into the login's maildir ('new/…' unseen,
// 'cur/…:2,S' seen), `messages()` the SMTP server accepted (parsed by
// Python's email package) and `stop()`.
export async function startMailPeers(program, login, password) {
  const child = spawn(program, [login, password], { stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: child.stdout });
  const waiting = [];
  lines.on('line', (line) => { const w = waiting.shift(); if (w) w.resolve(line); });
  child.on('exit', (code) => {
    for (const w of waiting.splice(0)) w.reject(new Error('mail_peers завершился с кодом ' + code));
  });
  const next = (timeout = 30000) => new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('mail_peers не ответил')), timeout);
    waiting.push({ resolve: (l) => { clearTimeout(timer); resolve(l); }, reject: (e) => { clearTimeout(timer); reject(e); } });
  });
  const ask = async (command) => {
    const answer = next();
    child.stdin.write(command + '\n');
    return answer;
  };
  const info = JSON.parse(await next(60000));
  const files = mkdtempSync(join(tmpdir(), 'quillory-peers-'));
  let counter = 0;
  return {
    imapPort: info.imap_port,
    imapsPort: info.imaps_port,
    smtpPort: info.smtp_port,
    caFile: info.ca_file,
    async addMessage(name, text) {
      const file = join(files, String(++counter) + '.eml');
      writeFileSync(file, text.replace(/\r?\n/g, '\r\n'));
      const answer = await ask('add ' + name + ' ' + file);
      if (answer !== 'ok') throw new Error('письмо не положено в ящик: ' + answer);
    },
    async messages() {
      return JSON.parse(await ask('messages'));
    },
    async stop() {
      const exited = child.exitCode !== null ? Promise.resolve() : new Promise((r) => child.once('exit', r));
      child.stdin.end();
      await exited;
      rmSync(files, { recursive: true, force: true });
    },
  };
}
