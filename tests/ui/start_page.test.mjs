// The start page in a real browser: it trades the launch code of the start
// URL for the session token, reaches the back end and shows the version.
import assert from 'node:assert/strict';
import { launchBrowser, runChecks, startProgram } from './harness.mjs';

const binary = process.argv[2];
const program = await startProgram(binary);
const browser = await launchBrowser();

try {
  await runChecks([
    ['стартовая страница связывается с программой', async () => {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
      await page.goto(program.url);
      await page.waitForSelector('#status.ok', { timeout: 10000 });
      assert.equal(await page.textContent('#status'), 'Связь с программой установлена');
      assert.equal(await page.textContent('#version'), 'Версия 1.0');
      await page.waitForFunction(() => document.getElementById('company').textContent !== '');
      assert.equal(await page.textContent('#company'), 'Реквизиты вашей организации ещё не заполнены');
      // The launch code leaves the address bar once the page has used it.
      assert.ok(!page.url().includes('launch='), page.url());
      assert.ok(!page.url().includes('token='), page.url());
      // A call made with the page's client carries the token.
      const result = await page.evaluate(async () => {
        const { call } = await import('/js/quillory.js');
        return call('process_base64_file', 'SGk=', 'a.txt');
      });
      assert.equal(result.success, true);
      assert.equal(result.file_name, 'a.txt');
      assert.deepEqual(errors, []);
      await page.close();
    }],
    ['вызов без ключа сеанса отклоняется', async () => {
      const page = await browser.newPage();
      await page.goto(program.url.replace(/\?launch=.*/, ''));
      const status = await page.evaluate(async () => {
        const r = await fetch('/api/process_base64_file', {
          method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '[]',
        });
        return r.status;
      });
      assert.equal(status, 403);
      await page.waitForSelector('#status.error', { timeout: 10000 });
      await page.close();
    }],
  ]);
} finally {
  await browser.close();
  await program.stop();
}
