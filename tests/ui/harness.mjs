// Starts the built program on a free port in a throwaway working directory
// and opens Debian's chromium on it through playwright-core.
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { chromium } from 'playwright-core';

// `env` adds to the test's own environment (a CA file, a model address).
export async function startProgram(binary, env = {}) {
  const dir = mkdtempSync(join(tmpdir(), 'quillory-ui-'));
  const child = spawn(binary, [], {
    cwd: dir,
    env: { ...process.env, ...env, QUILLORY_NO_BROWSER: '1', QUILLORY_PORT: '0', QUILLORY_APP_DIR: join(dir, 'app') },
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
    // As the program starts its window: Chromium on Linux takes its language
    // (and so the дд.мм.гггг of date fields) from LANGUAGE, not from --lang.
    env: { ...process.env, LANGUAGE: 'ru_RU:ru' },
    args: ['--no-sandbox', '--disable-gpu', '--lang=ru-RU', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
}

// One page test's set-up: the program with a fresh database, chromium with
// one Russian-speaking page opened on it and everything the page reports as
// an error collected in `problems` (console messages matching `tolerate`
// excepted), plus the small helpers every page test uses. Screenshots go
// to `shots`. close() ends both.
export async function openSession(binary, { shots = 'screenshots', env = {}, tolerate = null, contextOptions = {} } = {}) {
  mkdirSync(shots, { recursive: true });
  const program = await startProgram(binary, env);
  const browser = await launchBrowser();
  const context = await browser.newContext({ locale: 'ru-RU', viewport: { width: 1400, height: 900 }, ...contextOptions });
  const page = await context.newPage();
  const problems = [];
  page.on('pageerror', (e) => problems.push('ошибка страницы: ' + e.message));
  page.on('console', (m) => {
    if (m.type() !== 'error' || (tolerate && tolerate.test(m.text()))) return;
    problems.push('консоль: ' + m.text());
  });
  // Intl writes no-break spaces between thousands; compare with plain ones.
  const plain = (s) => (s || '').replace(/[\u00a0\u202f]/g, ' ').trim();
  const session = {
    program, browser, context, page, problems, plain,
    text: async (sel) => plain(await page.textContent(sel)),
    async go(hash) {
      await page.evaluate((h) => { window.location.hash = h; }, hash);
      await page.waitForLoadState('domcontentloaded');
    },
    callApi: (name, ...args) => page.evaluate(async ([n, a]) => {
      const { call } = await import('/js/quillory.js');
      return call(n, ...a);
    }, [name, args]),
    // The last notice holding `wanted` that no earlier wait has taken;
    // `kind` narrows it ('.error'). A success notice stays for seconds, so
    // without the mark a second «Черновик сохранён» would be answered by the
    // first one while the second save is still running.
    async notice(wanted, kind = '') {
      const el = page.locator(`.notice${kind}:not([data-taken])`, { hasText: wanted }).last();
      await el.waitFor({ timeout: 10000 });
      const text = plain(await el.textContent());
      await el.evaluate((e) => { e.dataset.taken = '1'; });
      return text;
    },
    async shot(name) {
      await page.evaluate(() => window.scrollTo(0, 0));
      await page.screenshot({ path: join(shots, name + '.png'), fullPage: true });
    },
    // Through our own small shell (tests/support/sql_tool.cpp, built beside
    // the program): the file's search triggers need the program's tokenizer.
    sql: (statement) => execFileSync(join(dirname(binary), 'tests', 'quillory_sql'),
      [join(program.dir, 'quillory.db'), statement]).toString().trim(),
    async open() {
      await page.goto(program.url);
      await page.waitForSelector('#status.ok', { timeout: 10000 });
    },
    async close() {
      await browser.close();
      await program.stop();
    },
  };
  return session;
}

// Runs named checks and prints the closing line that CTest output readers
// know. `onFail(name)` may leave evidence of a failed check (a screenshot).
export async function runChecks(checks, onFail = null) {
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
      if (onFail) await onFail(name).catch(() => {});
    }
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exitCode = failed ? 1 : 0;
}
