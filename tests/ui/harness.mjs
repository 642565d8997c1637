// Starts the built program on a free port in a throwaway working directory
// and opens Debian's chromium on it through playwright-core.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { chromium } from 'playwright-core';

export async function startProgram(binary) {
  const dir = mkdtempSync(join(tmpdir(), 'quillory-ui-'));
  const child = spawn(binary, [], {
    cwd: dir,
    env: { ...process.env, QUILLORY_NO_BROWSER: '1', QUILLORY_PORT: '0', QUILLORY_APP_DIR: join(dir, 'app') },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('программа не сообщила адрес')), 15000);
    child.stdout.on('data', (chunk) => {
      out += chunk.toString();
      const m = out.match(/Адрес программы: (\S+)/);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => reject(new Error('программа завершилась с кодом ' + code)));
  });
  return {
    url,
    dir,
    async stop() {
      child.kill('SIGTERM');
      await new Promise((r) => child.once('exit', r));
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUILLORY_CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--lang=ru-RU', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// Runs named checks and prints the closing line that CTest output readers know.
export async function runChecks(checks) {
  let passed = 0;
  let failed = 0;
  for (const [name, fn] of checks) {
    try {
      await fn();
      passed++;
      console.log('ok   ' + name);
    } catch (e) {
      failed++;
      console.log('FAIL ' + name + '\n     ' + (e && e.stack ? e.stack : e));
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}
